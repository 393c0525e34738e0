// The code boxes of a verifying step with the status line under them ("Проверяем…" or the
// failure), rebuilt for each failed attempt so that the row shakes every time.
import type { useVerification } from './verify';
import { OtpInput } from './OtpInput';
import { StatusLine } from './parts';

export interface CodeEntryProps {
  verification: ReturnType<typeof useVerification>;
  code: string;
  setCode: (digits: string) => void;
  onComplete: (code: string) => void;
  length?: number;
}

export function CodeEntry({ verification, code, setCode, onComplete, length }: CodeEntryProps) {
  const { attempt, verifying, failed, error, reset } = verification;
  return (
    <>
      <div className="mt-7">
        <OtpInput
          key={attempt}
          length={length}
          value={code}
          onChange={(digits) => {
            setCode(digits);
            reset();
          }}
          onComplete={onComplete}
          disabled={verifying}
          error={failed}
        />
      </div>
      <div className="mt-4">
        <StatusLine busy={verifying} error={error} />
      </div>
    </>
  );
}
