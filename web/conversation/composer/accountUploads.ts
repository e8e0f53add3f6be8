// Uploads and transcription on the account service. Multipart requests go
// through the account client's transport (the host's HTTP bridge in the
// desktop app), so they carry the same session as every other request.
import { productApi } from '../../account/apiBase';
import { requestJson, uploadForm } from '../../account/apiClient';
import { VOICE_MODEL } from './voiceInput';

export const TRANSCRIPTION_NOT_CONFIGURED = 'Voice transcription is not configured on the account service.';

export function uploadAttachment(file: File, organizationId: number): Promise<unknown> {
  const form = new FormData();
  form.append('file', file, file.name);
  return uploadForm(`${productApi}/attachments?organizationId=${encodeURIComponent(organizationId)}`, form);
}

/** Why a multipart request failed, read from the client's "HTTP <status>: <body>" text. */
export function uploadFailure(error: unknown): { status: number | null; code: string; message: string } {
  const text = error instanceof Error ? error.message : String(error ?? '');
  const status = /^HTTP (\d{3})\b/.exec(text);
  let code = '';
  let message = '';
  const json = text.indexOf('{');
  if (json >= 0) {
    try {
      const record = JSON.parse(text.slice(json, text.lastIndexOf('}') + 1)) as { error?: { code?: unknown; message?: unknown } };
      code = typeof record.error?.code === 'string' ? record.error.code : '';
      message = typeof record.error?.message === 'string' ? record.error.message : '';
    } catch {
      // Not the service's error record; the status still tells.
    }
  }
  return { status: status ? Number(status[1]) : null, code, message };
}

/** A service without transcription answers 501 (or, without the route, 404). */
export function isTranscriptionNotConfigured(error: unknown): boolean {
  const failure = uploadFailure(error);
  return failure.code === 'transcription_not_configured' || failure.status === 501 || failure.status === 404;
}

export async function transcribeRecording(recording: Blob, fileName: string): Promise<string> {
  const form = new FormData();
  form.append('file', recording, fileName);
  form.append('model', VOICE_MODEL);
  const answer = (await uploadForm<{ text?: unknown }>(`${productApi}/voice/transcriptions`, form)) ?? {};
  return typeof answer.text === 'string' ? answer.text.trim() : '';
}

/** The context usage of a conversation; a 401 here never ends the session. */
export function fetchContextUsage(conversationId: number, model: string): Promise<unknown> {
  const query = model.trim() ? `?model=${encodeURIComponent(model.trim())}` : '';
  return requestJson(`${productApi}/conversations/${encodeURIComponent(conversationId)}/context-usage${query}`, {}, { clearAuthOn401: false });
}

export function fetchBillingCredits(): Promise<unknown> {
  return requestJson(`${productApi}/billing/credits`);
}
