// Rebuilding the chat list from the account service's history.
export * from './historyRecords';
export * from './restoreChats';
export * from './resumeKeys';
export * from './restoreComputer';
export * from './historyRestore';
export { useHistoryRestore, accountServiceHistoryApi, type HistoryRestoreWiring } from './useHistoryRestore';
