// A failed answer is rare, so its drawing loads the first time one shows;
// until then its sentence stands alone.
import { loadedModule, useOnDemandModules, type OnDemandModule } from '../../render/onDemand';
import type { FailedAnswerProps } from './FailedAnswer';

export const FAILED_ANSWER: OnDemandModule<typeof import('./FailedAnswer')> = {
  name: 'FailedAnswer',
  importer: () => import('./FailedAnswer'),
};
const WANTED: readonly OnDemandModule<unknown>[] = [FAILED_ANSWER];

export function FailedAnswerSlot(props: FailedAnswerProps) {
  useOnDemandModules(WANTED, true);
  const loaded = loadedModule(FAILED_ANSWER);
  return loaded ? <loaded.FailedAnswer {...props} /> : <p role="alert">{props.text}</p>;
}
