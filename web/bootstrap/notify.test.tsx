// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { notify, ToastHost } from './notify';

afterEach(cleanup);

describe('notifications raised before the toast library has loaded', () => {
  it('show once it arrives, in order, except those dismissed meanwhile', async () => {
    // Nothing has loaded the toast module yet: these wait in the queue.
    notify.error('Upload failed');
    const dropped = notify.info('Draft saved');
    notify.success('Copied');
    notify.dismiss(dropped);

    render(<ToastHost />);

    const failed = await screen.findByText('Upload failed');
    const copied = await screen.findByText('Copied');
    expect(failed.closest('[data-variant]')?.getAttribute('data-variant')).toBe('error');
    expect(copied.closest('[data-variant]')?.getAttribute('data-variant')).toBe('success');
    expect(screen.queryByText('Draft saved')).toBeNull();
    // Newest on top, as the library stacks live notices.
    const shown = screen.getAllByText(/Upload failed|Copied/).map((node) => node.textContent);
    expect(shown).toEqual(['Copied', 'Upload failed']);

    // Once loaded, a notice goes straight to the toaster.
    notify.warning('Offline');
    expect(await screen.findByText('Offline')).toBeTruthy();
  });
});
