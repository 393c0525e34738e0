// The recorder bar's rules, apart from its view.
import { VOICE_NOTE_MAX_MS } from '@kelo/shared';

/** Live bars the voice recorder shows: the latest levels. */
export const LIVE_LEVELS = 40;
/** A shorter recording is not sent. */
export const SHORTEST_NOTE_MS = 600;
export const TICK_MS = 200;

export const TOO_SHORT = 'Слишком короткая запись';
export const NOTHING_RECORDED = 'Не удалось записать звук на этом устройстве';

/** The toast for a recording that could not start, by the failure's name. */
export function startFailureText(failure: unknown): string {
  const name = (failure as { name?: unknown } | null)?.name;
  if (name === 'NotAllowedError' || name === 'SecurityError') {
    return 'Нет доступа к микрофону или камере. Разрешите его в настройках системы';
  }
  if (name === 'NotFoundError') return 'Микрофон или камера не найдены';
  return 'Не удалось начать запись';
}

/** A live bar's height in whole percent: 15 % + 85 % of the level. */
export const liveBarHeight = (level: number) => Math.round(15 + level * 85);

/**
 * The length a note is sent with: the measured one. The bar stops a note only at a tick after
 * its limit, later still when a hidden window slows the timers, and the server refuses any
 * length past the voice note's limit, so only that bound is applied.
 */
export const sentLength = (durationMs: number) => Math.min(durationMs, VOICE_NOTE_MAX_MS);
