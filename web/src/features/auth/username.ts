// The profile step's user name: its form and what the server said about it.

const USERNAME = /^[a-zA-Z][a-zA-Z0-9_]{3,30}[a-zA-Z0-9]$/;

export function isWellFormed(username: string): boolean {
  return USERNAME.test(username) && !username.includes('__');
}

/** The last answer of the server: for which name, and whether it is free ("unknown" on failure). */
export interface UsernameCheck {
  username: string;
  available: boolean | 'unknown';
}

export type Availability = 'idle' | 'invalid' | 'checking' | 'free' | 'taken';

export function availabilityOf(username: string, check: UsernameCheck | null): Availability {
  if (username === '') return 'idle';
  if (!isWellFormed(username)) return 'invalid';
  // An answer for an older name says nothing about this one.
  if (check?.username !== username) return 'checking';
  if (check.available === 'unknown') return 'idle';
  return check.available ? 'free' : 'taken';
}

export const USERNAME_HINT = 'Латиница, цифры и _, от 5 символов';
export const USERNAME_FORMAT_ERROR = 'Латиница, цифры и _, 5–32 символа, начинается с буквы';

/** The line under the field: a hint, an error or nothing. */
export function usernameNote(
  username: string,
  availability: Availability,
): { hint?: string; error?: string } {
  switch (availability) {
    case 'idle':
      return { hint: USERNAME_HINT };
    case 'checking':
      return { hint: 'Проверяем…' };
    case 'free':
      return { hint: 'Отличное имя — свободно' };
    case 'taken':
      return { error: 'Это имя уже занято' };
    case 'invalid':
      // A single character is too early to complain about.
      return username.length >= 2 ? { error: USERNAME_FORMAT_ERROR } : {};
  }
}
