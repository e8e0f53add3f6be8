import { KeyRound } from 'lucide-react';
import type { SystemFlowContext, SystemFlowDefinition } from './systemFlows';

export function SystemChatCard({ flow, ctx }: { flow: SystemFlowDefinition; ctx: SystemFlowContext }) {
  return (
    <div className="pelko-system-card flex items-start gap-3 rounded-2xl border border-zinc-700/70 bg-zinc-800/60 p-3">
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-zinc-900">
        {flow.card.icon === 'signIn' ? (
          <KeyRound size={18} className="text-blue-400" aria-hidden />
        ) : (
          <img src="./icons/pelko-icon-cyber-purple.svg" alt="" width={20} height={20} />
        )}
      </span>
      <div className="min-w-0">
        <div className="text-[14px] font-semibold text-zinc-100">{flow.card.title(ctx)}</div>
        <div className="text-[12px] text-zinc-400">{flow.card.subtitle(ctx)}</div>
      </div>
    </div>
  );
}
