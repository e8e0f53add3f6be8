// Images on the clipboard when a paste event carries none: the browser's
// clipboard first, then the host's screenshot.
import type { DesktopBridge } from '../../../bridge/desktopBridge';
import { clipboardImageName, dataUrlToFile, dataUrlType } from '../../composer/attachmentRules';

export async function readClipboardImages(desktopBridge: DesktopBridge | undefined): Promise<File[]> {
  const now = new Date();
  try {
    const items = (await navigator.clipboard?.read?.()) ?? [];
    const files: File[] = [];
    for (const item of items) {
      const type = item.types.find((kind) => kind.startsWith('image/'));
      if (type) files.push(new File([await item.getType(type)], clipboardImageName(type, now), { type }));
    }
    if (files.length) return files;
  } catch (error) {
    console.warn('[CommandInput] Async clipboard image read failed:', error);
  }
  if (!desktopBridge) return [];
  try {
    const payload = (await desktopBridge.readClipboardImage()) as { data_url?: string; dataUrl?: string } | null;
    const dataUrl = payload?.dataUrl ?? payload?.data_url ?? '';
    if (!dataUrl.startsWith('data:image/')) return [];
    return [dataUrlToFile(dataUrl, clipboardImageName(dataUrlType(dataUrl), now))];
  } catch (error) {
    console.warn('[CommandInput] Desktop clipboard image read failed:', error);
    return [];
  }
}
