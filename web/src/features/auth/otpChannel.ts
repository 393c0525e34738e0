// Where the code is sent: the remembered choice, what the server can deliver and the line that
// tells the person what to expect.

export type DeliveryChoice = 'sms' | 'telegram';

/** What the server can deliver; undefined while unknown (loading or failed). */
export interface ChannelAvailability {
  telegram: boolean;
  sms: boolean;
}

export const OTP_CHANNEL_KEY = 'kelo.otpChannel';

export function readPreference(): DeliveryChoice {
  try {
    return localStorage.getItem(OTP_CHANNEL_KEY) === 'telegram' ? 'telegram' : 'sms';
  } catch {
    return 'sms';
  }
}

export function writePreference(choice: DeliveryChoice): void {
  try {
    localStorage.setItem(OTP_CHANNEL_KEY, choice);
  } catch {
    // The choice is then simply not remembered.
  }
}

export function isAvailable(
  choice: DeliveryChoice,
  availability: ChannelAvailability | undefined,
): boolean {
  return availability === undefined || availability[choice];
}

export function otherChannel(choice: DeliveryChoice): DeliveryChoice {
  return choice === 'sms' ? 'telegram' : 'sms';
}

/** The preferred choice, unless the server is known not to deliver through it. */
export function shownChoice(
  preferred: DeliveryChoice,
  availability: ChannelAvailability | undefined,
): DeliveryChoice {
  return isAvailable(preferred, availability) ? preferred : otherChannel(preferred);
}

export function noChannel(availability: ChannelAvailability | undefined): boolean {
  return availability !== undefined && !availability.sms && !availability.telegram;
}

export function channelLine(
  shown: DeliveryChoice,
  availability: ChannelAvailability | undefined,
): string {
  if (noChannel(availability)) return 'Сервер пока не может отправлять коды';
  const line =
    shown === 'telegram'
      ? 'Код придёт в официальный чат «Verification Codes» в Telegram'
      : availability !== undefined && !availability.telegram
        ? 'Код придёт обычным SMS-сообщением'
        : 'Код придёт обычным SMS-сообщением на этот номер';
  if (availability === undefined) return line;
  if (shown === 'telegram' && !availability.sms) return `${line} · SMS пока недоступны`;
  if (shown === 'sms' && !availability.telegram) return `${line} · Telegram недоступен`;
  return line;
}
