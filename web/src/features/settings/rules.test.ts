import type { SessionInfo } from '@kelo/shared';
import { describe, expect, it } from 'vitest';
import type { UpdateState } from '../../stores/app';
import {
  cameraCheckLine,
  deletionConfirmed,
  deviceOptions,
  emailLooksValid,
  freeCodeReady,
  groupedSecret,
  sessionDetails,
  sessionIcon,
  setupCode,
  updateButton,
  updateExplanation,
  updateFailureText,
  updateStatusLine,
} from './rules';
import { CHECK_FAILED_TEXT, INSTALL_FAILED_TEXT } from '../../lib/updates/updates';

describe('code fields', () => {
  it.each([
    ['12a34567', '123456'],
    ['12 34', '1234'],
    ['abc', ''],
    ['٠١٢', ''],
  ])('the setup field keeps %j as %j', (typed, kept) => {
    expect(setupCode(typed)).toBe(kept);
  });

  it.each([
    ['ABCD-1234', true],
    ['  ABCD-1234  ', true],
    ['123456', true],
    ['12345', false],
    ['  12345   ', false],
  ])('the disable field takes %j: %s', (typed, ready) => {
    expect(freeCodeReady(typed)).toBe(ready);
  });

  it('groups the secret by four', () => {
    expect(groupedSecret('JBSWY3DPEHPK3PXPJ')).toBe('JBSW Y3DP EHPK 3PXP J');
  });
});

describe('device choosers', () => {
  const device = (deviceId: string, kind: MediaDeviceKind, label = '') => ({
    deviceId,
    kind,
    label,
  });

  it('drops empty ids and "default", keeps one kind and names unlabelled devices by position', () => {
    const list = [
      device('default', 'audioinput', 'По умолчанию — Встроенный'),
      device('', 'audioinput'),
      device('m1', 'audioinput'),
      device('c1', 'videoinput', 'USB Camera'),
      device('m2', 'audioinput', 'Гарнитура'),
      device('m3', 'audioinput'),
    ];
    expect(deviceOptions(list, 'audioinput', 'Микрофон')).toEqual([
      { id: 'm1', label: 'Микрофон 1' },
      { id: 'm2', label: 'Гарнитура' },
      { id: 'm3', label: 'Микрофон 3' },
    ]);
    expect(deviceOptions([device('default', 'videoinput')], 'videoinput', 'Камера')).toEqual([]);
  });
});

describe('camera check line', () => {
  it.each([
    [{ width: 1280, height: 720, frameRate: 29.97 }, undefined, 'Сейчас: 1280×720, 30 к/с'],
    [
      { width: 1920, height: 1080, frameRate: 60 },
      120.4,
      'Сейчас: 1920×1080, 60 к/с · камера умеет до 120 к/с',
    ],
    [{}, undefined, 'Сейчас: ?×?, 0 к/с'],
  ])('%j with a maximum of %s', (settings, max, line) => {
    expect(cameraCheckLine(settings, max)).toBe(line);
  });
});

describe('updates', () => {
  const available = (action: 'install' | 'download' | 'reload'): UpdateState => ({
    status: 'available',
    version: '0.3.1',
    notes: null,
    action,
  });

  it.each<[UpdateState, string, string, boolean]>([
    [{ status: 'idle' }, 'Проверка обновлений', 'Проверить', false],
    [{ status: 'checking' }, 'Проверяем…', 'Проверить', true],
    [{ status: 'none' }, 'У вас последняя версия', 'Проверить', false],
    [available('install'), 'Доступна версия 0.3.1', 'Установить', false],
    [available('download'), 'Доступна версия 0.3.1', 'Скачать', false],
    [available('reload'), 'Доступна версия 0.3.1', 'Обновить', false],
    [
      { status: 'downloading', version: '0.3.1', progress: 0.426 },
      'Загрузка 0.3.1 · 43%',
      'Проверить',
      true,
    ],
    [
      { status: 'downloading', version: '0.3.1', progress: null },
      'Загрузка 0.3.1…',
      'Проверить',
      true,
    ],
    [
      { status: 'ready', version: '0.3.1' },
      'Обновление установлено, перезапуск…',
      'Проверить',
      false,
    ],
    [
      { status: 'error', message: 'нет сети' },
      'Не удалось проверить обновления',
      'Проверить',
      false,
    ],
  ])('%j: %s, button %s (busy %s)', (state, line, label, busy) => {
    expect(updateStatusLine(state)).toBe(line);
    expect(updateButton(state)).toMatchObject({ label, busy });
    expect(updateButton(state).run).toBe(state.status === 'available' ? 'install' : 'check');
  });

  it.each<[UpdateState, string | null]>([
    [{ status: 'error', message: CHECK_FAILED_TEXT }, null],
    [{ status: 'error', message: INSTALL_FAILED_TEXT }, INSTALL_FAILED_TEXT],
    [{ status: 'error', message: 'нет сети' }, 'нет сети'],
    [{ status: 'none' }, null],
  ])('%j adds %j below the status line', (state, text) => {
    expect(updateFailureText(state)).toBe(text);
  });

  it.each([
    [true, 'linux' as const, 'Обновление скачивается и устанавливается прямо в приложении'],
    [true, 'windows' as const, 'Обновление скачивается и устанавливается прямо в приложении'],
    [true, 'android' as const, 'Новая версия скачивается с сайта kelo.example'],
    [false, 'linux' as const, 'Веб-версия обновляется перезагрузкой страницы'],
  ])('explains for a host %s on %s', (host, os, text) => {
    expect(updateExplanation(host, os, 'kelo.example')).toBe(text);
  });
});

describe('sessions', () => {
  it.each([
    ['Android 14', 'phone'],
    ['iOS', 'phone'],
    ['web', 'globe'],
    ['WEB (Chrome)', 'globe'],
    ['linux', 'laptop'],
    ['', 'laptop'],
  ])('%j shows the %s icon', (os, icon) => {
    expect(sessionIcon(os)).toBe(icon);
  });

  const session: SessionInfo = {
    id: '0191f3a2-7c1e-7a10-8b2c-000000000001',
    deviceName: 'Pixel',
    os: 'android',
    appVersion: '0.3.0',
    ip: '10.0.0.2',
    city: 'Казань',
    createdAt: '2026-12-01T10:00:00Z',
    lastUsedAt: '2026-12-16T09:30:00Z',
    current: false,
  };

  it('joins what the server knows', () => {
    const now = Date.parse('2026-12-16T12:00:00Z');
    expect(sessionDetails(session, now)).toMatch(
      /^kelo chat 0\.3\.0 · 10\.0\.0\.2 · Казань · активен \S/,
    );
    expect(sessionDetails({ ...session, appVersion: '', ip: null, city: null }, now)).toMatch(
      /^активен /,
    );
  });
});

describe('account forms', () => {
  it.each([
    ['anna@mail.ru', true],
    ['  anna@mail.ru ', true],
    ['anna@mail', false],
    ['anna mail@x.ru', false],
    ['@x.ru', false],
  ])('an address %j is %s', (typed, valid) => {
    expect(emailLooksValid(typed)).toBe(valid);
  });

  it.each([
    [' удалить ', true],
    ['УДАЛИТЬ', true],
    ['удалит', false],
    ['DELETE', false],
  ])('the deletion word %j is %s', (typed, ok) => {
    expect(deletionConfirmed(typed)).toBe(ok);
  });
});
