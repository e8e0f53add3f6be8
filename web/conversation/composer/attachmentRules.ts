// What the composer accepts as attachments and how it names and sizes them.
import type { AgentEntry, Chat } from '../chats/types';

export const MAX_ATTACHMENTS = 4;
export const ATTACH_LIMIT_TEXT = 'Attach up to {count} files per message.';
export const NO_ORGANIZATION_TEXT = 'Sign in or choose a project before attaching files.';
export const UPLOAD_FAILED_TEXT = 'Failed to upload attachments.';
export const SOME_FAILED_TEXT = '{count} file(s) failed to upload.';

export const ACCEPTED_FILES =
  '.pdf,.txt,.md,.csv,.json,.xml,image/png,image/jpeg,image/jpg,image/webp,image/gif,text/plain,text/markdown,text/csv,application/json,application/xml,text/xml';

/** The draft key of the main composer; chats use their own id. */
export const MAIN_DRAFT = '__main__';

/** "", "N B", "N.N KB" or "N.N MB". */
export function sizeText(size: unknown): string {
  if (typeof size !== 'number' || !Number.isFinite(size) || size <= 0) return '';
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / (1024 * 1024)).toFixed(1)} MB`;
}

export function uploadingLabel(files: ReadonlyArray<{ type: string }>): 'Uploading image...' | 'Uploading file...' {
  return files.length > 0 && files.every((file) => file.type.startsWith('image/')) ? 'Uploading image...' : 'Uploading file...';
}

/** "clipboard-screenshot-<ISO time with : and . as ->.<ext>" */
export function clipboardImageName(type: string, now: Date): string {
  const media = type.toLowerCase();
  const ext = media.includes('jpeg') || media.includes('jpg') ? 'jpg' : media.includes('webp') ? 'webp' : media.includes('gif') ? 'gif' : 'png';
  return `clipboard-screenshot-${now.toISOString().replace(/[:.]/g, '-')}.${ext}`;
}

/** Files of a clipboard or a drop, without the copies that its item list and file list both hold. */
export function distinctFiles(files: Iterable<File>): File[] {
  const seen = new Set<string>();
  const out: File[] = [];
  for (const file of files) {
    const key = `${file.name}\u0000${file.type}\u0000${file.size}\u0000${file.lastModified}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(file);
  }
  return out;
}

/** The type named by a data URL ("data:image/png;base64,..."), else image/png. */
export function dataUrlType(dataUrl: string): string {
  return /^data:([^;,]+)/i.exec(dataUrl)?.[1]?.toLowerCase() || 'image/png';
}

export function dataUrlToFile(dataUrl: string, name: string): File {
  const comma = dataUrl.indexOf(',');
  const meta = dataUrl.slice(0, comma);
  const body = dataUrl.slice(comma + 1);
  let bytes: Uint8Array;
  if (/;base64/i.test(meta)) {
    const binary = atob(body);
    bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  } else {
    bytes = new TextEncoder().encode(decodeURIComponent(body));
  }
  return new File([bytes as BlobPart], name, { type: dataUrlType(dataUrl) });
}

export interface AttachOrganizationInput {
  openChat: Chat | null;
  /** The main composer's target: an agent entry, "auto" or "all". */
  target: { id: string } | AgentEntry;
  selectedOrganizationId: number | null;
  currentProjectId: number | null;
  firstParticipant: AgentEntry | null;
}

/** The project an upload belongs to; null when there is none. */
export function attachOrganization(input: AttachOrganizationInput): number | null {
  const { openChat, target, selectedOrganizationId, currentProjectId } = input;
  if (openChat) {
    const model = openChat.model as Partial<AgentEntry>;
    return openChat.organizationId ?? model?.organizationId ?? selectedOrganizationId ?? currentProjectId ?? null;
  }
  if (target.id === 'auto') return selectedOrganizationId ?? currentProjectId;
  if (target.id === 'all') return input.firstParticipant?.organizationId ?? selectedOrganizationId ?? currentProjectId;
  return (target as AgentEntry).organizationId ?? currentProjectId;
}
