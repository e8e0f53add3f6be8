import type { ReactNode } from 'react';

/** The panel of a system chat, where the open chat's panel would stand. */
export function SystemChatPanel(props: { children: ReactNode }) {
  return (
    <section className="pelko-chat-panel pointer-events-auto mb-3 max-h-[min(60vh,600px)] w-[min(720px,92vw)] overflow-y-auto rounded-3xl border border-zinc-700/70 bg-zinc-900/95 px-4 pb-3 text-zinc-100 shadow-2xl">
      {props.children}
    </section>
  );
}
