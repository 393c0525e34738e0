// Russian texts for times, dates, counts and sizes, in the device's time zone.
const LOCALE = 'ru';
const DAY_MS = 86_400_000;
const WEEK_MS = 7 * DAY_MS;

/** An instant as the server sends it (ISO text), or as the page holds it. */
export type Instant = string | number | Date;

const toMs = (instant: Instant): number => new Date(instant).getTime();

function localMidnight(ms: number): number {
  const day = new Date(ms);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

/**
 * Local midnight of the reference day minus that of the instant's day. Across a change of
 * daylight-saving time it is not a whole number of days, so "yesterday" is then not matched.
 */
export function dayDifference(instant: Instant, reference: Instant = Date.now()): number {
  return localMidnight(toMs(reference)) - localMidnight(toMs(instant));
}

// Made once: building a formatter costs far more than using one.
const timeFormat = new Intl.DateTimeFormat(LOCALE, {
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
});
const weekdayFormat = new Intl.DateTimeFormat(LOCALE, { weekday: 'short' });
const shortDayFormat = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'short' });
const numericDateFormat = new Intl.DateTimeFormat(LOCALE, {
  day: '2-digit',
  month: '2-digit',
  year: '2-digit',
});
const longDayFormat = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'long' });
const longDateFormat = new Intl.DateTimeFormat(LOCALE, {
  day: 'numeric',
  month: 'long',
  year: 'numeric',
});

/** Hours and minutes, 24-hour: 09:05. */
export function formatTime(instant: Instant): string {
  return timeFormat.format(toMs(instant));
}

/** The time beside a chat in the list: 09:05, вчера, пн, 5 мар, 05.03.24. */
export function formatChatTime(instant: Instant, reference: Instant = Date.now()): string {
  const at = toMs(instant);
  const diff = dayDifference(at, reference);
  if (diff === 0) return formatTime(at);
  if (diff === DAY_MS) return 'вчера';
  if (diff < WEEK_MS) return weekdayFormat.format(at);
  if (new Date(at).getFullYear() === new Date(toMs(reference)).getFullYear()) {
    return shortDayFormat.format(at).replace('.', '');
  }
  return numericDateFormat.format(at);
}

/** The label between the days of a conversation: Сегодня, Вчера, 5 марта, 5 марта 2024 г. */
export function formatDayLabel(instant: Instant, reference: Instant = Date.now()): string {
  const at = toMs(instant);
  const diff = dayDifference(at, reference);
  if (diff === 0) return 'Сегодня';
  if (diff === DAY_MS) return 'Вчера';
  const sameYear = new Date(at).getFullYear() === new Date(toMs(reference)).getFullYear();
  return (sameYear ? longDayFormat : longDateFormat).format(at);
}

/** Local midnight of the instant's day, as a time in ms: two instants share a day when these
 * are equal. */
export function localDay(instant: Instant): number {
  return localMidnight(toMs(instant));
}

export function sameDay(a: Instant, b: Instant): boolean {
  return localDay(a) === localDay(b);
}

/** A person's last visit, as the chat header shows it. */
export function formatLastSeen(instant: Instant | null, reference: Instant = Date.now()): string {
  if (instant === null) return 'был(а) давно';
  const at = toMs(instant);
  const minutes = Math.round((toMs(reference) - at) / 60_000);
  if (minutes < 1) return 'был(а) только что';
  if (minutes < 60)
    return `был(а) ${minutes} ${plural(minutes, 'минуту', 'минуты', 'минут')} назад`;
  const diff = dayDifference(at, reference);
  if (diff === 0) return `был(а) сегодня в ${formatTime(at)}`;
  if (diff === DAY_MS) return `был(а) вчера в ${formatTime(at)}`;
  return `был(а) ${longDayFormat.format(at)}`;
}

/** The Russian form of a count: 1 минуту, 2 минуты, 5 минут; a negative count takes the many form. */
export function plural(n: number, one: string, few: string, many: string): string {
  if (n < 0) return many;
  const ones = n % 10;
  const tens = n % 100;
  if (ones === 1 && tens !== 11) return one;
  if (ones >= 2 && ones <= 4 && (tens < 10 || tens >= 20)) return few;
  return many;
}

/** Up to two letters of a name; whole code points, so a leading emoji stays whole. */
export function initials(name: string): string {
  const parts = name.trim().split(/\s+/).filter(Boolean);
  if (parts.length === 0) return '?';
  const first = (part: string | undefined) => (part === undefined ? '' : ([...part][0] ?? ''));
  return (first(parts[0]) + first(parts[1])).toUpperCase();
}

const BYTE_UNITS = ['КБ', 'МБ', 'ГБ'] as const;

/** 512 Б, 1.5 КБ, 12 МБ, 2048 ГБ. */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} Б`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : value.toFixed(0)} ${BYTE_UNITS[unit]}`;
}

/** Joins the class names that are not empty; no merging of conflicting classes. */
export function cn(...parts: (string | false | null | undefined | 0)[]): string {
  return parts.filter(Boolean).join(' ');
}
