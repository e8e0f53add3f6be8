import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { apiBase } from '../../account/apiBase';
import { attachmentImageSource } from './AttachmentImage';

describe('attachment image source', () => {
  it('fetches an image behind the session once, shares its object URL and tries a failed one again', async () => {
    const url = `${apiBase}/pelko-api/attachments/abc`;
    const createObjectURL = vi.fn(() => 'blob:pelko/1');
    const original = URL.createObjectURL;
    URL.createObjectURL = createObjectURL;
    onTestFinished(() => {
      URL.createObjectURL = original;
    });
    const load = vi.fn().mockRejectedValueOnce(new Error('HTTP 502')).mockResolvedValue(new Blob(['png']));

    await expect(attachmentImageSource(url, load)).rejects.toThrow('HTTP 502');
    const [first, second] = await Promise.all([attachmentImageSource(url, load), attachmentImageSource(url, load)]);
    expect([first, second]).toEqual(['blob:pelko/1', 'blob:pelko/1']);
    expect(load).toHaveBeenCalledTimes(2);
    expect(createObjectURL).toHaveBeenCalledTimes(1);
  });

  it.each(['https://cdn.example.com/a.png', 'data:image/png;base64,AAAA', 'blob:pelko/2'])('shows %s by its own address', async (url) => {
    const load = vi.fn();
    expect(await attachmentImageSource(url, load)).toBe(url);
    expect(load).not.toHaveBeenCalled();
  });
});
