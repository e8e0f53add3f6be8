// The bodies under a product flow's card: the download button, the install
// guide, and the hints of the invite and feedback chats.
import type { ReactNode } from 'react';
import type { InstallGuideTexts } from '../../i18n/tableTypes';
import type { Chat } from '../chats/types';
import { DOWNLOAD_BODY, FEEDBACK_HINT_BODY, INSTALL_BODY, INVITE_HINT_BODY } from './productFlows';

export const DESKTOP_PACKAGE = 'Pelko-macOS-universal.dmg';

/** The desktop package's address below the product web site. */
export function desktopPackageUrl(website: string): string {
  return `${website.replace(/\/+$/, '')}/downloads/${DESKTOP_PACKAGE}`;
}

export function productFlowBodies(options: {
  t(phrase: string): string;
  guide(): InstallGuideTexts;
  /** Signed in: downloads; signed out: shows the sign-in form in this chat first. */
  onDownload(chat: Chat): void;
}): Record<string, (chat: Chat) => ReactNode> {
  const hint = (text: string) => <p className="text-[13px] text-zinc-400">{text}</p>;
  return {
    [DOWNLOAD_BODY]: (chat) => (
      <button
        type="button"
        onClick={() => options.onDownload(chat)}
        className="self-start rounded-lg bg-blue-400 px-3 py-1.5 text-sm font-medium text-zinc-950"
      >
        {options.t('Download')}
      </button>
    ),
    [INSTALL_BODY]: () => {
      const guide = options.guide();
      return (
        <div className="flex flex-col gap-1.5 text-[13px] text-zinc-300">
          <p>{guide.intro}</p>
          {guide.steps.map((step, index) => (
            <p key={index}>{`${index + 1}. ${step}`}</p>
          ))}
          <p className="italic text-zinc-400">{guide.note}</p>
        </div>
      );
    },
    [INVITE_HINT_BODY]: () => hint(options.t('Type the colleague email in the input below and press Enter.')),
    [FEEDBACK_HINT_BODY]: () =>
      hint(options.t('Describe what feels awkward, what broke, or what would make the app better.')),
  };
}
