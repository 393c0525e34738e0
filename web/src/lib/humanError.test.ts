import { ERROR_CODES } from '@kelo/shared';
import { describe, expect, it } from 'vitest';
import { ApiError, type ApiErrorCode } from './apiError';
import { humanError } from './humanError';

const FIXED: [ApiErrorCode, string][] = [
  ['network', 'Нет соединения с сервером'],
  ['rate_limited', 'Слишком много попыток. Попробуйте позже'],
  ['captcha_required', 'Подтвердите, что вы не робот'],
  ['country_not_allowed', 'Эта страна пока не поддерживается'],
  ['otp_invalid', 'Неверный код'],
  ['otp_expired', 'Срок действия кода истёк — запросите новый'],
  ['otp_attempts_exceeded', 'Слишком много попыток — запросите новый код'],
  ['otp_resend_too_early', 'Код уже отправлен, подождите немного'],
  ['otp_delivery_failed', 'Не удалось отправить код. Попробуйте другой способ'],
  ['username_taken', 'Это имя пользователя уже занято'],
  [
    'oauth_not_linked',
    'Этот Google-аккаунт не привязан. Войдите по номеру и привяжите его в настройках',
  ],
  ['group_full', 'В группе уже максимум участников'],
  ['calls_unavailable', 'Звонки на этом сервере не настроены'],
  ['pin_limit', 'Можно закрепить не больше 15 чатов'],
  ['two_factor_invalid', 'Неверный код'],
  ['account_banned', 'Аккаунт заблокирован администратором'],
  ['registration_closed', 'Регистрация новых аккаунтов временно закрыта'],
  ['forbidden', 'Недостаточно прав'],
  ['not_found', 'Не найдено'],
  ['validation_failed', 'Проверьте введённые данные'],
  ['internal', 'Что-то пошло не так'],
];

const fixedCodes = new Set(FIXED.map(([code]) => code));
const SERVER_WORDED = ERROR_CODES.filter((code) => !fixedCodes.has(code));

describe('humanError', () => {
  it.each(FIXED)('%s has its fixed text', (code, expected) => {
    expect(humanError(new ApiError(400, code, 'server words'))).toBe(expected);
  });

  it('the codes without a fixed text are exactly the eight that show the message', () => {
    expect([...SERVER_WORDED].sort()).toEqual(
      [
        'bad_request',
        'unauthorized',
        'conflict',
        'captcha_failed',
        'session_revoked',
        'refresh_reused',
        'oauth_failed',
        'payload_too_large',
      ].sort(),
    );
  });

  it.each(SERVER_WORDED)('%s shows the failure own message', (code) => {
    expect(humanError(new ApiError(409, code, 'Сервер так сказал'))).toBe('Сервер так сказал');
  });

  it.each([
    { details: { remainingAttempts: 2 }, expected: 'Неверный код. Осталось попыток: 2' },
    { details: { remainingAttempts: 0 }, expected: 'Неверный код. Осталось попыток: 0' },
    { details: { remainingAttempts: '2' }, expected: 'Неверный код' },
    { details: undefined, expected: 'Неверный код' },
  ])('otp_invalid with details $details', ({ details, expected }) => {
    expect(humanError(new ApiError(400, 'otp_invalid', 'wrong', details))).toBe(expected);
  });

  it('remaining attempts extend only otp_invalid', () => {
    const error = new ApiError(400, 'two_factor_invalid', 'wrong', { remainingAttempts: 2 });
    expect(humanError(error)).toBe('Неверный код');
  });

  it.each([new Error('boom'), new TypeError('x is undefined'), 'text', undefined])(
    'anything that is not an ApiError (%s) is "Что-то пошло не так"',
    (failure) => {
      expect(humanError(failure)).toBe('Что-то пошло не так');
    },
  );
});
