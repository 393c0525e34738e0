// The phone number and where to send the code.
import { Check, ChevronDown } from 'lucide-react';
import { useMemo, useRef, useState, type FormEvent } from 'react';
import { ApiError } from '../../lib/apiError';
import { deviceId } from '../../lib/deviceId';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { Button, Input, Segmented } from '../../ui';
import { defaultCountry, findCountry } from './countries';
import { CountryPicker } from './CountryPicker';
import { Flag } from './Flag';
import {
  channelLine,
  isAvailable,
  noChannel,
  readPreference,
  shownChoice,
  writePreference,
  type DeliveryChoice,
} from './otpChannel';
import { BackButton, StepTitle } from './parts';
import { editedNumber, internationalNumber, placeholderFor, validNumber } from './phoneNumber';
import { useOtpChannels } from './queries';
import type { CodeState } from './steps';

export const CHECK_NUMBER = 'Проверьте номер телефона';

function initialNumber(state: CodeState | null): { country: string; text: string } {
  const known = state ? internationalNumber(state.phone) : undefined;
  return known
    ? { country: known.country, text: known.national }
    : { country: defaultCountry(), text: '' };
}

/** The phone step's failure text; a resend asked for too early says how long to wait. */
function requestError(failure: unknown): string {
  const text = humanError(failure);
  if (failure instanceof ApiError && failure.code === 'otp_resend_too_early') {
    return `${text} (${failure.retryAfterSec ?? 60} с)`;
  }
  return text;
}

export interface PhoneStepProps {
  codeState: CodeState | null;
  onBack: () => void;
  onSent: (state: CodeState) => void;
}

export function PhoneStep({ codeState, onBack, onSent }: PhoneStepProps) {
  const [initial] = useState(() => initialNumber(codeState));
  const [countryCode, setCountryCode] = useState(initial.country);
  const [text, setText] = useState(initial.text);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [picking, setPicking] = useState(false);
  const [preferred, setPreferred] = useState<DeliveryChoice>(readPreference);
  const field = useRef<HTMLInputElement>(null);

  const availability = useOtpChannels();
  const country = findCountry(countryCode);
  const placeholder = useMemo(() => placeholderFor(countryCode), [countryCode]);
  const e164 = useMemo(() => validNumber(text, countryCode), [text, countryCode]);
  const delivery = shownChoice(preferred, availability);
  const blocked = noChannel(availability);

  const edit = (value: string, caret: number | null) => {
    const international = internationalNumber(value);
    if (international) {
      setCountryCode(international.country);
      setText(international.national);
      return;
    }
    setText(editedNumber(text, value, caret, countryCode));
    setError(null);
  };

  const choose = (code: string) => {
    setCountryCode(code);
    setText('');
    requestAnimationFrame(() => field.current?.focus());
  };

  const pick = (choice: DeliveryChoice) => {
    if (!isAvailable(choice, availability)) return;
    setPreferred(choice);
    writePreference(choice);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy || blocked) return;
    const phone = validNumber(text, countryCode);
    if (phone === undefined) {
      setError(CHECK_NUMBER);
      return;
    }
    setBusy(true);
    setError(null);
    services()
      .api.auth.requestOtp({ phone, deviceId: deviceId(), channel: delivery })
      .then((otp) => onSent({ phone, otp, sentAt: Date.now() }))
      .catch((failure: unknown) => {
        setBusy(false);
        setError(requestError(failure));
      });
  };

  return (
    <form className="flex flex-col" onSubmit={submit} noValidate>
      <BackButton onClick={onBack} />
      <div className="mt-2">
        <StepTitle title="Ваш номер телефона" line="Мы отправим код подтверждения" />
      </div>
      <button
        type="button"
        aria-label={`Страна: ${country.name}`}
        onClick={() => setPicking(true)}
        className="focus-ring mt-7 flex h-11 items-center gap-3 rounded-xl bg-surface-2 px-3.5 text-left text-[15px] text-fg transition-colors hover:bg-surface-3"
      >
        <Flag country={country} />
        <span className="min-w-0 flex-1 truncate">{country.name}</span>
        <ChevronDown aria-hidden className="size-[18px] text-fg-subtle" />
      </button>
      <Input
        ref={field}
        className="mt-3"
        label="Номер телефона"
        type="tel"
        inputMode="tel"
        autoComplete="tel-national"
        // The field is what this step is for.
        autoFocus
        placeholder={placeholder}
        value={text}
        onChange={(event) => edit(event.target.value, event.target.selectionStart)}
        error={error ?? undefined}
        leading={<span className="text-[15px] text-fg-muted tabular-nums">{country.dialCode}</span>}
        trailing={e164 !== undefined ? <Check aria-hidden className="text-success!" /> : undefined}
      />
      <h2 className="mt-6 mb-2 px-0.5 text-[13px] font-medium text-fg-muted">Куда прислать код</h2>
      <Segmented
        label="Куда прислать код"
        value={delivery}
        onChange={pick}
        options={[
          { value: 'sms', label: 'SMS', disabled: !isAvailable('sms', availability) },
          {
            value: 'telegram',
            label: 'Telegram',
            disabled: !isAvailable('telegram', availability),
          },
        ]}
        className="w-full"
      />
      <p className="mt-2 px-0.5 text-xs leading-4 text-fg-subtle">
        {channelLine(delivery, availability)}
      </p>
      <Button
        type="submit"
        size="lg"
        block
        className="mt-7"
        loading={busy}
        disabled={e164 === undefined || blocked}
      >
        Получить код
      </Button>
      <p className="mt-4 text-center text-xs leading-4 text-fg-subtle">
        Продолжая, вы соглашаетесь с условиями использования и политикой конфиденциальности
      </p>
      <CountryPicker
        open={picking}
        onOpenChange={setPicking}
        value={countryCode}
        onSelect={choose}
      />
    </form>
  );
}
