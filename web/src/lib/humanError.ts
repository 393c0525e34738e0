// The one table of texts shown for failures (toasts, inline errors).
import { PINNED_CHATS_MAX } from '@kelo/shared';
import { ApiError, type ApiErrorCode } from './apiError';

export const SOMETHING_WENT_WRONG = 'Что-то пошло не так';
export const NETWORK_TEXT = 'Нет соединения с сервером';

const FIXED_TEXTS: Partial<Record<ApiErrorCode, string>> = {
  network: NETWORK_TEXT,
  rate_limited: 'Слишком много попыток. Попробуйте позже',
  captcha_required: 'Подтвердите, что вы не робот',
  country_not_allowed: 'Эта страна пока не поддерживается',
  otp_invalid: 'Неверный код',
  otp_expired: 'Срок действия кода истёк — запросите новый',
  otp_attempts_exceeded: 'Слишком много попыток — запросите новый код',
  otp_resend_too_early: 'Код уже отправлен, подождите немного',
  otp_delivery_failed: 'Не удалось отправить код. Попробуйте другой способ',
  username_taken: 'Это имя пользователя уже занято',
  oauth_not_linked:
    'Этот Google-аккаунт не привязан. Войдите по номеру и привяжите его в настройках',
  group_full: 'В группе уже максимум участников',
  calls_unavailable: 'Звонки на этом сервере не настроены',
  pin_limit: `Можно закрепить не больше ${PINNED_CHATS_MAX} чатов`,
  two_factor_invalid: 'Неверный код',
  account_banned: 'Аккаунт заблокирован администратором',
  registration_closed: 'Регистрация новых аккаунтов временно закрыта',
  forbidden: 'Недостаточно прав',
  not_found: 'Не найдено',
  validation_failed: 'Проверьте введённые данные',
  internal: SOMETHING_WENT_WRONG,
};

/** The text shown for any failure. */
export function humanError(failure: unknown): string {
  if (!(failure instanceof ApiError)) return SOMETHING_WENT_WRONG;
  const text = FIXED_TEXTS[failure.code] ?? failure.message;
  if (failure.code === 'otp_invalid') {
    const remaining = remainingAttempts(failure.details);
    if (remaining !== undefined) return `${text}. Осталось попыток: ${remaining}`;
  }
  return text;
}

function remainingAttempts(details: unknown): number | undefined {
  if (typeof details !== 'object' || details === null) return undefined;
  const value = (details as { remainingAttempts?: unknown }).remainingAttempts;
  return typeof value === 'number' ? value : undefined;
}
