// The line above the composer's box: an edit in progress with its cancel
// button, or the invite suggestion for its typed phrase.

export function EditBanner(props: { t(phrase: string): string; onCancel(): void }) {
  return (
    <div className="flex items-center justify-between gap-2 px-1 text-[12px] text-zinc-300" role="status">
      <span>{props.t('Editing message')}</span>
      <button
        type="button"
        onClick={props.onCancel}
        className="rounded-md px-1.5 py-0.5 text-zinc-400 hover:bg-zinc-800 hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
      >
        {props.t('Cancel editing')}
      </button>
    </div>
  );
}

export function InviteSuggestion(props: { onInvite(): void }) {
  return (
    <button
      type="button"
      onClick={props.onInvite}
      className="self-start rounded-full border border-zinc-700 px-2.5 py-0.5 text-[12px] text-zinc-300 hover:bg-zinc-800 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
    >
      invite-to-pelko <span className="ml-1 rounded bg-zinc-700 px-1 text-[10px]">invite</span>
    </button>
  );
}
