import { randomInt } from 'node:crypto';

import { verifyTotp } from '../totp.js';
import type { TwoFactorState } from './users.js';

export const BACKUP_CODE_COUNT = 10;
/** No 0/O or 1/I, so codes survive being copied by hand. */
const BACKUP_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

/** Backup codes as the user sees them ("XXXX-XXXX") and as they are stored. */
export function generateBackupCodes(): { shown: string[]; stored: string[] } {
  const shown: string[] = [];
  for (let index = 0; index < BACKUP_CODE_COUNT; index += 1) {
    let raw = '';
    for (let char = 0; char < 8; char += 1)
      raw += BACKUP_ALPHABET[randomInt(BACKUP_ALPHABET.length)];
    shown.push(`${raw.slice(0, 4)}-${raw.slice(4)}`);
  }
  return { shown, stored: shown.map(normalizeBackupCode) };
}

export function normalizeBackupCode(code: string): string {
  return code.replace('-', '').toUpperCase();
}

const AUTHENTICATOR_CODE = /^\d{6}$/;

/**
 * Checks a second factor against the account's active secret: a six-digit authenticator code,
 * or (when `allowBackup`) one of the backup codes, which is used up by the match.
 */
export function acceptSecondFactor(
  state: TwoFactorState,
  code: string,
  now: number,
  allowBackup = true,
): boolean {
  if (state.secret === null) return false;
  if (AUTHENTICATOR_CODE.test(code)) return verifyTotp(state.secret, code, now);
  if (!allowBackup) return false;
  const index = state.backupCodes.indexOf(normalizeBackupCode(code));
  if (index < 0) return false;
  state.backupCodes.splice(index, 1);
  return true;
}
