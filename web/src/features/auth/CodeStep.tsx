// The one-time code: the boxes, the paste button and the resend after the countdown.
import type { OtpChannel } from '@kelo/shared';
import { OTP_CODE_LENGTH } from '@kelo/shared';
import { ClipboardPaste, MessageSquare, Send, Terminal } from 'lucide-react';
import { parsePhoneNumberFromString } from 'libphonenumber-js/min';
import { useState, type ReactNode } from 'react';
import { deviceId } from '../../lib/deviceId';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { useNow } from '../../hooks/useNow';
import { Button } from '../../ui';
import { countdownText, secondsLeft } from './countdown';
import { isAvailable, otherChannel, type DeliveryChoice } from './otpChannel';
import { CodeEntry } from './CodeEntry';
import { BackButton, StepTitle } from './parts';
import { useOtpChannels } from './queries';
import type { CodeState } from './steps';
import { useVerification } from './verify';

const CHANNEL_LINES: Record<string, { icon: ReactNode; text: string }> = {
  telegram: { icon: <Send aria-hidden />, text: 'Мы отправили код в Telegram' },
  sms: { icon: <MessageSquare aria-hidden />, text: 'Мы отправили код по SMS' },
  console: {
    icon: <Terminal aria-hidden />,
    text: 'Код выведен в лог сервера (режим разработки)',
  },
};

export const CLIPBOARD_FAILED = 'Не удалось прочитать буфер обмена';
const TICK_MS = 250;

function formatted(e164: string): string {
  try {
    return parsePhoneNumberFromString(e164)?.formatInternational() ?? e164;
  } catch {
    return e164;
  }
}

/** The channel a resend through the same way asks for. */
function sameChannel(channel: string): OtpChannel {
  return channel === 'sms' || channel === 'telegram' ? channel : 'auto';
}

export interface CodeStepProps {
  codeState: CodeState;
  onChangeNumber: () => void;
  onResent: (state: CodeState) => void;
  onNeedsProfile: () => void;
}

export function CodeStep({ codeState, onChangeNumber, onResent, onNeedsProfile }: CodeStepProps) {
  const { phone, otp, sentAt } = codeState;
  const [code, setCode] = useState('');
  // A new row for each failure (`attempt`), so that it shakes every time.
  const [resending, setResending] = useState<OtpChannel | null>(null);
  const verification = useVerification(onNeedsProfile, () => setCode(''));
  const { verify: run, verifying, setError, reset } = verification;
  const availability = useOtpChannels();
  const now = useNow(TICK_MS);
  const left = secondsLeft(sentAt, otp.resendAfterSec, now);

  const verify = (typed: string) =>
    run((device) =>
      services().api.auth.verifyOtp({ requestId: otp.requestId, phone, code: typed, device }),
    );

  const paste = () => {
    navigator.clipboard
      .readText()
      .then((text) => {
        const digits = text.replace(/\D/g, '').slice(0, OTP_CODE_LENGTH);
        setCode(digits);
        reset();
        if (digits.length === OTP_CODE_LENGTH) verify(digits);
      })
      .catch(() => setError(CLIPBOARD_FAILED));
  };

  const resend = (channel: OtpChannel) => {
    setResending(channel);
    // The boxes' failure belongs to the old code.
    reset();
    services()
      .api.auth.resendOtp({ requestId: otp.requestId, phone, deviceId: deviceId(), channel })
      .then((answer) => {
        setCode('');
        onResent({ phone, otp: answer, sentAt: Date.now() });
      })
      .catch((failure: unknown) => setError(humanError(failure)))
      .finally(() => setResending(null));
  };

  const line = CHANNEL_LINES[otp.channel] ?? CHANNEL_LINES.console!;
  const other: DeliveryChoice | null =
    otp.channel === 'sms' || otp.channel === 'telegram' ? otherChannel(otp.channel) : null;
  const offerOther =
    other !== null && availability !== undefined && isAvailable(other, availability);

  return (
    <div className="flex flex-col">
      <BackButton onClick={onChangeNumber}>Изменить номер</BackButton>
      <div className="mt-2">
        <StepTitle title="Введите код" />
      </div>
      <p className="mt-2 text-center text-[15px] text-fg-muted [&_svg]:mr-1.5 [&_svg]:inline-block [&_svg]:size-[18px] [&_svg]:align-[-3px] [&_svg]:text-accent">
        {line.icon}
        {line.text}
      </p>
      <p className="mt-1 text-center text-[15px] font-semibold text-fg tabular-nums">
        {formatted(phone)}
      </p>
      <CodeEntry
        verification={verification}
        length={otp.codeLength}
        code={code}
        setCode={setCode}
        onComplete={verify}
      />
      <Button
        variant="ghost"
        size="sm"
        className="mt-3 self-center"
        icon={<ClipboardPaste aria-hidden />}
        disabled={verifying}
        onClick={paste}
      >
        Вставить из буфера
      </Button>
      <div className="mt-5 flex flex-col items-center gap-2">
        {left > 0 ? (
          <p className="text-sm text-fg-subtle tabular-nums">
            Отправить повторно через {countdownText(left)}
          </p>
        ) : (
          <>
            <Button
              variant="secondary"
              loading={resending !== null && resending === sameChannel(otp.channel)}
              disabled={resending !== null}
              onClick={() => resend(sameChannel(otp.channel))}
            >
              Отправить код ещё раз
            </Button>
            {offerOther && (
              <Button
                variant="ghost"
                size="sm"
                disabled={resending !== null}
                onClick={() => resend(other)}
              >
                {other === 'sms' ? 'Получить код по SMS' : 'Получить код в Telegram'}
              </Button>
            )}
          </>
        )}
      </div>
    </div>
  );
}
