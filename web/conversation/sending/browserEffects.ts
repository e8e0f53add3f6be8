// The page's own effects for the engine: the account service client, Web Audio
// and speech synthesis. Tests pass fakes instead.
import { chatMessageApi, productApi } from '../../account/apiBase';
import { requestJson } from '../../account/apiClient';
import { requestCompletionStream } from '../../account/completionStream';
import { browserTimers, consoleLogger } from '../chats/effects';
import { browserSpeechEngine, browserToneContext, createAnswerReader, createChime } from './answerSignals';
import { createConversationApi } from './conversationApi';

export function accountServiceConversationApi() {
  return createConversationApi({ requestJson, requestStream: requestCompletionStream, productApi, chatMessageApi });
}

export function browserAnswerSignals(onReadAloudFailure: () => void) {
  return {
    chime: createChime({ createContext: browserToneContext, timers: browserTimers, log: consoleLogger }),
    reader: createAnswerReader({ engine: browserSpeechEngine(), timers: browserTimers, onFailure: onReadAloudFailure }),
  };
}
