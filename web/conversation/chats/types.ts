// The chat records live below the feature folders, where the account layer
// can use them too.
export * from '../../records/targets';
export * from '../../records/chats';
