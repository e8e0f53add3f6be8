import { describe, expect, it, vi } from 'vitest';
import { fillPlaceholders } from '../../i18n/translate';
import { attachOrganization, clipboardImageName, distinctFiles, sizeText, uploadingLabel } from './attachmentRules';
import { uploadBatch, type UploadBatchDeps } from './uploadBatch';
import type { Chat } from '../chats/types';

describe('attachment texts', () => {
  it.each([
    [undefined, ''],
    [0, ''],
    [-5, ''],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [1024 * 1024, '1.0 MB'],
    [5.25 * 1024 * 1024, '5.3 MB'],
  ])('size %s reads %j', (size, text) => {
    expect(sizeText(size)).toBe(text);
  });

  it('labels an all-image batch as images, anything else as files', () => {
    expect(uploadingLabel([{ type: 'image/png' }, { type: 'image/jpeg' }])).toBe('Uploading image...');
    expect(uploadingLabel([{ type: 'image/png' }, { type: 'application/pdf' }])).toBe('Uploading file...');
  });

  it.each([
    ['image/png', 'png'],
    ['image/jpeg', 'jpg'],
    ['image/webp', 'webp'],
    ['image/gif', 'gif'],
    ['image/bmp', 'png'],
  ])('names a clipboard %s with .%s', (type, ext) => {
    expect(clipboardImageName(type, new Date('2026-12-15T14:03:07.250Z'))).toBe(
      `clipboard-screenshot-2026-12-15T14-03-07-250Z.${ext}`,
    );
  });

  it('drops the second copy of a clipboard file', () => {
    const a = new File(['x'], 'a.txt', { type: 'text/plain', lastModified: 1 });
    const same = new File(['y'], 'a.txt', { type: 'text/plain', lastModified: 1 });
    const other = new File(['x'], 'b.txt', { type: 'text/plain', lastModified: 1 });
    expect(distinctFiles([a, same, other])).toEqual([a, other]);
  });

  it('uploads to the open chat project, else the target project', () => {
    const chat = { organizationId: 9, model: { id: 'auto', name: 'Auto' } } as unknown as Chat;
    const base = { selectedOrganizationId: 3, currentProjectId: 1, firstParticipant: null };
    expect(attachOrganization({ ...base, openChat: chat, target: { id: 'auto' } })).toBe(9);
    expect(attachOrganization({ ...base, openChat: null, target: { id: 'auto' } })).toBe(3);
    expect(attachOrganization({ ...base, openChat: null, target: { id: 'all' }, firstParticipant: { organizationId: 5 } as never })).toBe(5);
    expect(attachOrganization({ ...base, openChat: null, target: { id: '7:2', organizationId: 7 } as never })).toBe(7);
    expect(attachOrganization({ openChat: null, target: { id: 'auto' }, selectedOrganizationId: null, currentProjectId: null, firstParticipant: null })).toBeNull();
  });
});

function batchDeps(upload: UploadBatchDeps['upload']) {
  const deps = {
    upload: vi.fn(upload),
    normalize: async (file: File) => file,
    setUploading: vi.fn(),
    notifyError: vi.fn(),
    log: vi.fn(),
    t: (phrase: string, values?: Record<string, unknown>) => fillPlaceholders(phrase, values),
  };
  return deps;
}

const files = (n: number) => Array.from({ length: n }, (_, i) => new File([`f${i}`], `f${i}.txt`, { type: 'text/plain' }));

describe('an upload batch', () => {
  it('refuses more than four files in the draft and uploads nothing', async () => {
    const deps = batchDeps(async () => ({ url: 'u' }));
    expect(await uploadBatch(files(2), 3, 1, deps)).toEqual([]);
    expect(deps.notifyError).toHaveBeenCalledWith('Attach up to 4 files per message.');
    expect(deps.upload).not.toHaveBeenCalled();
    expect(deps.setUploading).not.toHaveBeenCalled();
  });

  it('needs a project', async () => {
    const deps = batchDeps(async () => ({ url: 'u' }));
    expect(await uploadBatch(files(1), 0, null, deps)).toEqual([]);
    expect(deps.notifyError).toHaveBeenCalledWith('Sign in or choose a project before attaching files.');
  });

  it('uploads in parallel, keeps the successes and counts the failures', async () => {
    let running = 0;
    let most = 0;
    const deps = batchDeps(async (file) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, 1));
      running -= 1;
      if (file.name === 'f1.txt') throw new Error('boom');
      if (file.name === 'f2.txt') return { name: 'no address' };
      return { url: `/files/${file.name}`, name: file.name };
    });
    const uploaded = await uploadBatch(files(3), 0, 4, deps);
    expect(uploaded).toEqual([{ url: '/files/f0.txt', name: 'f0.txt' }]);
    expect(most).toBe(3);
    expect(deps.upload).toHaveBeenCalledWith(expect.any(File), 4);
    expect(deps.notifyError).toHaveBeenCalledWith('2 file(s) failed to upload.');
    expect(deps.setUploading.mock.calls).toEqual([['Uploading file...'], [null]]);
  });

  it('says so when nothing uploaded', async () => {
    const deps = batchDeps(async () => {
      throw new Error('down');
    });
    expect(await uploadBatch(files(2), 0, 4, deps)).toEqual([]);
    expect(deps.notifyError).toHaveBeenCalledWith('Failed to upload attachments.');
  });
});
