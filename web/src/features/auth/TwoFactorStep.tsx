// The second factor: six authenticator digits, or one of the backup codes.
import { KeyRound } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { ApiError } from '../../lib/apiError';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { useSession } from '../../stores';
import { Button, Input } from '../../ui';
import { CodeEntry } from './CodeEntry';
import { BackButton, StepTitle } from './parts';
import { useVerification } from './verify';

export const TOO_MANY_ATTEMPTS = 'Слишком много попыток. Войдите заново';

function twoFactorError(failure: unknown): string {
  return failure instanceof ApiError && failure.code === 'rate_limited'
    ? TOO_MANY_ATTEMPTS
    : humanError(failure);
}

export interface TwoFactorStepProps {
  onBack: () => void;
  onNeedsProfile: () => void;
}

export function TwoFactorStep({ onBack, onNeedsProfile }: TwoFactorStepProps) {
  const challengeId = useSession((state) => state.twoFactorChallenge);
  const [backup, setBackup] = useState(false);
  const [code, setCode] = useState('');
  const verification = useVerification(onNeedsProfile, () => setCode(''), twoFactorError);
  const { verify: run, verifying, error, setError, reset } = verification;

  const verify = (typed: string) => {
    if (challengeId === null) return;
    run((device) => services().api.auth.verifyTwoFactor({ challengeId, code: typed, device }));
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = code.trim();
    if (backup && trimmed !== '') verify(trimmed);
  };

  const toggle = () => {
    setBackup((on) => !on);
    setCode('');
    reset();
  };

  const back = () => {
    useSession.getState().setTwoFactorChallenge(null);
    onBack();
  };

  return (
    <form className="flex flex-col" onSubmit={submit} noValidate>
      <BackButton onClick={back} />
      <span className="mt-2 flex size-14 items-center justify-center self-center rounded-2xl bg-accent-soft text-accent">
        <KeyRound aria-hidden className="size-7" />
      </span>
      <div className="mt-4">
        <StepTitle
          title="Двухэтапная проверка"
          line={
            backup
              ? 'Введите один из резервных кодов, которые вы сохранили при включении защиты'
              : 'Введите 6-значный код из приложения-аутентификатора'
          }
        />
      </div>
      {backup ? (
        <>
          <Input
            className="mt-7"
            label="Резервный код"
            placeholder="XXXX-XXXX"
            autoComplete="one-time-code"
            autoCapitalize="characters"
            spellCheck={false}
            // The field is what this mode is for.
            autoFocus
            value={code}
            onChange={(event) => {
              setCode(event.target.value.toUpperCase());
              setError(null);
            }}
            error={error ?? undefined}
            disabled={verifying}
          />
          <Button
            type="submit"
            size="lg"
            block
            className="mt-5"
            loading={verifying}
            disabled={code.trim() === ''}
          >
            Войти
          </Button>
        </>
      ) : (
        <CodeEntry verification={verification} code={code} setCode={setCode} onComplete={verify} />
      )}
      <Button variant="ghost" size="sm" className="mt-4 self-center" onClick={toggle}>
        {backup ? 'Ввести код из приложения' : 'Использовать резервный код'}
      </Button>
    </form>
  );
}
