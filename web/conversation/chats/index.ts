// The chat list: records, store, local cache, pins, read state, versions, order.
export * from './types';
export * from './attachments';
export * from './chatText';
export * from './chatFormats';
export * from './effects';
export * from './stableRequestId';
export * from './chatStore';
export * from './chatCache';
export * from './chatCacheWriter';
export * from './readMarkers';
export * from './pins';
export * from './editVersions';
export * from './chatOrder';
export * from './roundtableStorage';
export { useChatList } from './useChatList';
