// Dictation into the composer: the transcribed text joins the open chat's
// draft, else the main text.
import type { RefObject } from 'react';
import { notify } from '../../../bootstrap/notify';
import { transcribeRecording } from '../../composer/accountUploads';
import { useVoiceInput } from '../../composer/useVoiceInput';
import { appendTranscription } from '../../composer/voiceInput';
import type { ConversationEngine } from '../useConversationEngine';
import type { ComposerDrafts } from './useComposerDrafts';
import type { LiveView } from './useEngineView';

export function useComposerVoice(options: {
  engine: ConversationEngine;
  composer: ComposerDrafts;
  live: RefObject<LiveView>;
  signedIn: boolean;
  t(phrase: string): string;
}) {
  const { engine, composer, live, signedIn, t } = options;
  const { setDrafts, setMainText } = composer;
  return useVoiceInput({
    signedIn,
    t: (phrase) => t(phrase),
    notifyError: (text) => notify.error(text),
    transcribe: transcribeRecording,
    storage: engine.storage,
    onText: (text) => {
      const chatId = live.current.view.openChatId;
      if (chatId) setDrafts((current) => ({ ...current, [chatId]: appendTranscription(current[chatId] ?? '', text) }));
      else setMainText((current) => appendTranscription(current, text));
    },
  });
}
