import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { apiBase } from '../../account/apiBase';
import { holdAttachmentImage, RELEASE_AFTER_MS } from './AttachmentImage';

function fakeObjectUrls() {
  let next = 1;
  const createObjectURL = vi.fn(() => `blob:pelko/${next++}`);
  const revokeObjectURL = vi.fn();
  const original = { create: URL.createObjectURL, revoke: URL.revokeObjectURL };
  URL.createObjectURL = createObjectURL;
  URL.revokeObjectURL = revokeObjectURL;
  onTestFinished(() => {
    URL.createObjectURL = original.create;
    URL.revokeObjectURL = original.revoke;
  });
  return { createObjectURL, revokeObjectURL };
}

describe('attachment image source', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('fetches an image behind the session once, shares its object URL and tries a failed one again', async () => {
    const url = `${apiBase}/pelko-api/attachments/abc`;
    const { createObjectURL } = fakeObjectUrls();
    const load = vi.fn().mockRejectedValueOnce(new Error('HTTP 502')).mockResolvedValue(new Blob(['png']));

    await expect(holdAttachmentImage(url, load).source).rejects.toThrow('HTTP 502');
    const [first, second] = await Promise.all([holdAttachmentImage(url, load).source, holdAttachmentImage(url, load).source]);
    expect([first, second]).toEqual(['blob:pelko/1', 'blob:pelko/1']);
    expect(load).toHaveBeenCalledTimes(2);
    expect(createObjectURL).toHaveBeenCalledTimes(1);
  });

  it('lets the bytes go a while after the last view releases them, unless a view takes them back in time', async () => {
    vi.useFakeTimers();
    const url = `${apiBase}/pelko-api/attachments/kept`;
    const { revokeObjectURL } = fakeObjectUrls();
    const load = vi.fn().mockResolvedValue(new Blob(['png']));

    const a = holdAttachmentImage(url, load);
    const b = holdAttachmentImage(url, load);
    const source = await a.source;
    a.release();
    a.release();
    await vi.advanceTimersByTimeAsync(RELEASE_AFTER_MS);
    expect(revokeObjectURL).not.toHaveBeenCalled();

    b.release();
    await vi.advanceTimersByTimeAsync(RELEASE_AFTER_MS - 1);
    const c = holdAttachmentImage(url, load);
    await vi.advanceTimersByTimeAsync(RELEASE_AFTER_MS);
    expect(revokeObjectURL).not.toHaveBeenCalled();
    expect(await c.source).toBe(source);

    c.release();
    await vi.advanceTimersByTimeAsync(RELEASE_AFTER_MS);
    expect(revokeObjectURL).toHaveBeenCalledWith(source);
    expect(load).toHaveBeenCalledTimes(1);
    await holdAttachmentImage(url, load).source;
    expect(load).toHaveBeenCalledTimes(2);
  });

  it.each(['https://cdn.example.com/a.png', 'data:image/png;base64,AAAA', 'blob:pelko/2'])('shows %s by its own address', async (url) => {
    const load = vi.fn();
    expect(await holdAttachmentImage(url, load).source).toBe(url);
    expect(load).not.toHaveBeenCalled();
  });
});
