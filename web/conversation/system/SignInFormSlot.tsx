// Only a guest needs the sign-in form, so its code loads the first time the
// sign-in chat shows it.
import { useOnDemandModule, type OnDemandModule } from '../../render/onDemand';
import type { SignInFormProps } from '../../account/SignInForm';

export const SIGN_IN_FORM: OnDemandModule<typeof import('../../account/SignInForm')> = {
  name: 'SignInForm',
  importer: () => import('../../account/SignInForm'),
};

export function SignInFormSlot(props: SignInFormProps) {
  const loaded = useOnDemandModule(SIGN_IN_FORM);
  return loaded ? <loaded.SignInForm {...props} /> : null;
}
