// Sending questions to agents and routing them.
export * from './completion';
export * from './conversationApi';
export * from './chatBridge';
export * from './autoRouting';
export * from './duplicateGuard';
export * from './requestRegistry';
export * from './failures';
export * from './answerSignals';
export * from './pendingIndicator';
export * from './sendingController';
export { usePins } from './useSending';
export { accountServiceConversationApi, browserAnswerSignals } from './browserEffects';
