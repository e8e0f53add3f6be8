// One batch of attachment uploads: every file in parallel, all awaited, a
// failed file never cancelling the others.
import { loadModule } from '../../bootstrap/moduleLoader';
import type { Attachment } from '../chats/types';
import { usableAttachments } from '../chats/attachments';
import {
  ATTACH_LIMIT_TEXT,
  MAX_ATTACHMENTS,
  NO_ORGANIZATION_TEXT,
  SOME_FAILED_TEXT,
  UPLOAD_FAILED_TEXT,
  uploadingLabel,
} from './attachmentRules';

// The re-encoding tables load with the first upload; without them a file goes as it is.
async function normalizeTextFile(file: File): Promise<File> {
  const repair = await loadModule('textRepair', () => import('./textRepair')).catch(() => undefined);
  return repair ? repair.normalizeTextFile(file) : file;
}

export interface UploadBatchDeps {
  upload(file: File, organizationId: number): Promise<unknown>;
  normalize?(file: File): Promise<File>;
  setUploading(label: string | null): void;
  notifyError(text: string): void;
  log(line: string, error: unknown): void;
  t(phrase: string, values?: Record<string, unknown>): string;
}

/** The records to append to the draft; empty when nothing was uploaded. */
export async function uploadBatch(
  files: readonly File[],
  alreadyAttached: number,
  organizationId: number | null,
  deps: UploadBatchDeps,
): Promise<Attachment[]> {
  if (files.length === 0) return [];
  if (alreadyAttached + files.length > MAX_ATTACHMENTS) {
    deps.notifyError(deps.t(ATTACH_LIMIT_TEXT, { count: MAX_ATTACHMENTS }));
    return [];
  }
  if (organizationId == null) {
    deps.notifyError(deps.t(NO_ORGANIZATION_TEXT));
    return [];
  }
  deps.setUploading(deps.t(uploadingLabel(files)));
  try {
    const normalize = deps.normalize ?? normalizeTextFile;
    const results = await Promise.allSettled(
      files.map(async (file) => deps.upload(await normalize(file), organizationId)),
    );
    const uploaded: Attachment[] = [];
    let failed = 0;
    for (const result of results) {
      const record = result.status === 'fulfilled' ? usableAttachments([result.value])[0] : undefined;
      if (record) uploaded.push(record);
      else {
        failed += 1;
        if (result.status === 'rejected') deps.log('[CommandInput] Failed to upload attachment:', result.reason);
      }
    }
    if (failed > 0) {
      deps.notifyError(uploaded.length > 0 ? deps.t(SOME_FAILED_TEXT, { count: failed }) : deps.t(UPLOAD_FAILED_TEXT));
    }
    return uploaded;
  } catch (error) {
    deps.log('[CommandInput] Failed to upload attachments:', error);
    deps.notifyError(error instanceof Error && error.message ? error.message : deps.t(UPLOAD_FAILED_TEXT));
    return [];
  } finally {
    deps.setUploading(null);
  }
}
