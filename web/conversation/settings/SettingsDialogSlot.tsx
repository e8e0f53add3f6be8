// The Settings dialog and its dialog library load the first time it opens,
// and stay mounted from then on.
import { useState } from 'react';
import type { AccountState } from '../../account/accountStore';
import { loadedModule, useOnDemandModules, type OnDemandModule } from '../../render/onDemand';
import type { SettingsDialogProps } from './SettingsDialog';
import { useAccountState } from './useAccount';

const SETTINGS_DIALOG: OnDemandModule<typeof import('./SettingsDialog')> = {
  name: 'SettingsDialog',
  importer: () => import('./SettingsDialog'),
};
const NONE: readonly OnDemandModule<unknown>[] = [];
const WANTED: readonly OnDemandModule<unknown>[] = [SETTINGS_DIALOG];

const pickOpen = (state: AccountState) => state.settings.open;

export function SettingsDialogSlot(props: SettingsDialogProps) {
  const open = useAccountState(props.runtime, pickOpen);
  const [wanted, setWanted] = useState(open);
  if (open && !wanted) setWanted(true);
  useOnDemandModules(wanted ? WANTED : NONE);
  const loaded = wanted ? loadedModule(SETTINGS_DIALOG) : undefined;
  return loaded ? <loaded.SettingsDialog {...props} /> : null;
}
