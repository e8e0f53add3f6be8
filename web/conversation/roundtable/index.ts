// The Roundtable: participants, the round and its consensus, separate chats.
export * from './consensus';
export * from './roundtableController';
export { RoundtableCard, RoundtableTiles } from './RoundtableTiles';
