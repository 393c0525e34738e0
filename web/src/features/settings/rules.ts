// The settings views' rules as plain functions: what a field keeps, what a line says.
import type { SessionInfo } from '@kelo/shared';
import { formatChatTime } from '../../lib/format';
import type { OsName, DnsSource } from '../../platform/types';
import type { UpdateState } from '../../stores/app';

/** The setup code field: digits only, at most six. */
export function setupCode(typed: string): string {
  return typed.replace(/\D/g, '').slice(0, 6);
}

/** A code for disabling or new backup codes: an app code or a backup code such as "ABCD-1234". */
export function freeCodeReady(typed: string): boolean {
  return typed.trim().length >= 6;
}

/** The secret for typing by hand, in groups of four. */
export function groupedSecret(secret: string): string {
  return secret.match(/.{1,4}/g)?.join(' ') ?? '';
}

export const BACKUP_CODES_FILE = 'kelo-chat-backup-codes.txt';

export function backupCodesText(codes: readonly string[]): string {
  return codes.join('\n');
}

export type DeviceKind = 'audioinput' | 'videoinput' | 'audiooutput';

export interface DeviceOption {
  id: string;
  label: string;
}

/**
 * The web view's devices of one kind, without the unusable empty id and the "default"
 * pseudo-device (the chooser has its own "По умолчанию"); unlabelled ones by their position.
 */
export function deviceOptions(
  devices: readonly Pick<MediaDeviceInfo, 'deviceId' | 'kind' | 'label'>[],
  kind: DeviceKind,
  chooserLabel: string,
): DeviceOption[] {
  return devices
    .filter(
      (device) => device.kind === kind && device.deviceId !== '' && device.deviceId !== 'default',
    )
    .map((device, index) => ({
      id: device.deviceId,
      label: device.label || `${chooserLabel} ${index + 1}`,
    }));
}

/** What the camera check says about the stream it got. */
export function cameraCheckLine(
  settings: Pick<MediaTrackSettings, 'width' | 'height' | 'frameRate'>,
  maxFrameRate: number | undefined,
): string {
  const size = (value: number | undefined) => (value === undefined ? '?' : String(value));
  const line = `Сейчас: ${size(settings.width)}×${size(settings.height)}, ${Math.round(settings.frameRate ?? 0)} к/с`;
  return maxFrameRate ? `${line} · камера умеет до ${Math.round(maxFrameRate)} к/с` : line;
}

export const CAMERA_UNAVAILABLE = 'Камера недоступна. Разрешите доступ в настройках системы';

export function updateStatusLine(update: UpdateState): string {
  switch (update.status) {
    case 'checking':
      return 'Проверяем…';
    case 'none':
      return 'У вас последняя версия';
    case 'idle':
      return 'Проверка обновлений';
    case 'available':
      return `Доступна версия ${update.version}`;
    case 'downloading':
      return update.progress === null
        ? `Загрузка ${update.version}…`
        : `Загрузка ${update.version} · ${Math.round(update.progress * 100)}%`;
    case 'ready':
      return 'Обновление установлено, перезапуск…';
    case 'error':
      return 'Не удалось проверить обновления';
  }
}

/** A failure's own text below the status line; none when it only repeats that line. */
export function updateFailureText(update: UpdateState): string | null {
  if (update.status !== 'error' || update.message === updateStatusLine(update)) return null;
  return update.message;
}

const SELF_UPDATING: ReadonlySet<OsName> = new Set(['macos', 'windows', 'linux']);

export function updateExplanation(desktopHost: boolean, os: OsName, webHost: string): string {
  if (!desktopHost) return 'Веб-версия обновляется перезагрузкой страницы';
  if (SELF_UPDATING.has(os)) return 'Обновление скачивается и устанавливается прямо в приложении';
  return `Новая версия скачивается с сайта ${webHost}`;
}

export interface UpdateButton {
  label: string;
  run: 'install' | 'check';
  busy: boolean;
}

const ACTION_LABELS = { install: 'Установить', download: 'Скачать', reload: 'Обновить' } as const;

export function updateButton(update: UpdateState): UpdateButton {
  if (update.status === 'available') {
    return { label: ACTION_LABELS[update.action], run: 'install', busy: false };
  }
  const busy = update.status === 'checking' || update.status === 'downloading';
  return { label: 'Проверить', run: 'check', busy };
}

export type SessionIcon = 'phone' | 'globe' | 'laptop';

export function sessionIcon(os: string): SessionIcon {
  const name = os.toLowerCase();
  if (name.includes('android') || name.includes('ios')) return 'phone';
  if (name.includes('web')) return 'globe';
  return 'laptop';
}

/** The second line of a session row: only what the server knows. */
export function sessionDetails(session: SessionInfo, now: number = Date.now()): string {
  return [
    session.appVersion && `kelo chat ${session.appVersion}`,
    session.ip,
    session.city,
    session.lastUsedAt && `активен ${formatChatTime(session.lastUsedAt, now)}`,
  ]
    .filter(Boolean)
    .join(' · ');
}

export const DNS_SOURCE_LABELS: Readonly<Record<DnsSource, string>> = {
  doh: 'DoH',
  cache: 'кэш DoH',
  system: 'системный',
  systemFallback: 'системный (DoH недоступен)',
  literal: 'IP-адрес',
};

/** The host name the desktop's Google mode pins, and the first suggestion for a custom resolver. */
export const GOOGLE_DOH_HOST = 'dns.google';
export const CLOUDFLARE_DOH_URL = 'https://cloudflare-dns.com/dns-query';

export function emailLooksValid(typed: string): boolean {
  return /^\S+@\S+\.\S+$/.test(typed.trim());
}

export function deletionConfirmed(typed: string): boolean {
  return typed.trim().toUpperCase() === 'УДАЛИТЬ';
}
