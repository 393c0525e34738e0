// The end of every verification: a two-step challenge goes to the session store; a sign-in is
// completed before the wizard moves on, so a failure to store the session stays on its step.
import type { AuthResult, TwoFactorChallenge } from '@kelo/shared';
import { services } from '../../lib/services';
import { useSession } from '../../stores';

export async function finishVerification(
  answer: AuthResult | TwoFactorChallenge,
  onNeedsProfile: () => void,
): Promise<void> {
  if ('challengeId' in answer) {
    useSession.getState().setTwoFactorChallenge(answer.challengeId);
    return;
  }
  await services().completeSignIn(answer);
  if (answer.needsOnboarding) onNeedsProfile();
}
