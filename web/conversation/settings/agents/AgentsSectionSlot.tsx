// The Agents section loads with its first showing: most users open Settings
// for the hotkey or the language and never need it.
import { Loader2 } from 'lucide-react';
import { useOnDemandModule, type OnDemandModule } from '../../../render/onDemand';
import type { AgentsSectionProps } from './AgentsSection';

const AGENTS_SECTION: OnDemandModule<typeof import('./AgentsSection')> = {
  name: 'AgentsSection',
  importer: () => import('./AgentsSection'),
};

export function AgentsSectionSlot(props: AgentsSectionProps) {
  const loaded = useOnDemandModule(AGENTS_SECTION);
  if (loaded) return <loaded.AgentsSection {...props} />;
  return (
    <p className="mt-5 flex items-center gap-1.5 text-[12px] text-zinc-500">
      <Loader2 size={12} className="animate-spin" aria-hidden /> {props.t('Loading agents...')}
    </p>
  );
}
