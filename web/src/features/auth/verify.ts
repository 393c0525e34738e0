// The end of every verification: a two-step challenge goes to the session store; a sign-in is
// completed before the wizard moves on, so a failure to store the session stays on its step.
import type { AuthResult, DeviceInfo, TwoFactorChallenge } from '@kelo/shared';
import { useRef, useState } from 'react';
import { deviceInfo } from '../../lib/deviceId';
import { humanError } from '../../lib/humanError';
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

export type SendCode = (device: DeviceInfo) => Promise<AuthResult | TwoFactorChallenge>;

/**
 * One verification at a time (further completions are ignored while it runs). On success the
 * wizard moves on or gives way to the shell, so "Проверяем…" stays until then; a failure shows
 * its text, clears the typed code and counts an attempt (the code row is rebuilt and shakes).
 */
export function useVerification(
  onNeedsProfile: () => void,
  clearCode: () => void,
  errorText: (failure: unknown) => string = humanError,
) {
  const [verifying, setVerifying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [failed, setFailed] = useState(false);
  const running = useRef(false);

  const reset = () => {
    setFailed(false);
    setError(null);
  };

  const verify = (send: SendCode) => {
    if (running.current) return;
    running.current = true;
    setVerifying(true);
    reset();
    void (async () => {
      try {
        await finishVerification(await send(await deviceInfo()), onNeedsProfile);
      } catch (failure) {
        setError(errorText(failure));
        clearCode();
        setAttempt((n) => n + 1);
        setFailed(true);
        setVerifying(false);
      } finally {
        running.current = false;
      }
    })();
  };

  return { verify, verifying, error, setError, attempt, failed, reset };
}
