// The sign-in wizard, shown by the root view while the user is signed out or still completing
// the profile. It and the phone library load as a chunk of their own: a signed-in start never
// needs them.
import { lazy, Suspense } from 'react';

const AuthWizard = lazy(() => import('./AuthWizard'));

export function AuthFlow() {
  return (
    <Suspense fallback={null}>
      <AuthWizard />
    </Suspense>
  );
}
