// A failed answer is rare, so its drawing loads the first time one shows;
// until then its sentence stands alone.
import { useOnDemandModule, type OnDemandModule } from '../../render/onDemand';
import type { FailedAnswerProps } from './FailedAnswer';

export const FAILED_ANSWER: OnDemandModule<typeof import('./FailedAnswer')> = {
  name: 'FailedAnswer',
  importer: () => import('./FailedAnswer'),
};

export function FailedAnswerSlot(props: FailedAnswerProps) {
  const loaded = useOnDemandModule(FAILED_ANSWER);
  return loaded ? <loaded.FailedAnswer {...props} /> : <p role="alert">{props.text}</p>;
}
