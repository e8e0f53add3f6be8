// The sentence shown when an agent could not be listed, saved or deleted:
// chosen by the service's error code and the field it names, never by its
// wording, and never a raw answer.
import { describeError, PelkoApiError, serviceErrorCode, type Translate } from './apiError';

export const AGENT_SAVE_FAILED = 'Could not save the agent. Please try again.';
export const AGENT_DELETE_FAILED = 'Could not delete the agent. Please try again.';
export const AGENTS_LOAD_FAILED = 'Could not load your agents. Please try again.';

const FIELD_SENTENCES: Readonly<Record<string, string>> = {
  name: 'Give the agent a name of at most 200 characters on one line.',
  prompt: 'The instruction can have at most 20000 characters.',
  provider: 'Choose one of the providers the service offers.',
  model: 'Choose one of the models the chosen provider offers.',
};

function invalidField(error: unknown): string | undefined {
  if (!(error instanceof PelkoApiError)) return undefined;
  const inner = (error.data as { error?: { details?: { field?: unknown } } } | null)?.error;
  const field = inner?.details?.field;
  return typeof field === 'string' ? field : undefined;
}

export function describeAgentFailure(error: unknown, fallback: string, translate: Translate): string {
  const code = serviceErrorCode(error);
  if (code === 'not_project_owner') return translate('Only the project’s owner can manage its agents.');
  if (code === 'not_found') return translate('This agent no longer exists. The list shows what is left.');
  const field = invalidField(error);
  if (code === 'invalid_request' && field && FIELD_SENTENCES[field]) return translate(FIELD_SENTENCES[field]);
  return describeError(error, fallback, translate);
}
