import type { Me } from '@kelo/shared';

import { isoTime } from '../clock.js';

export interface TwoFactorState {
  /** The active authenticator secret (base32); null while two-step verification is off. */
  secret: string | null;
  /** A secret handed out by set-up and not yet confirmed with a code. */
  pendingSecret: string | null;
  /** Unused backup codes, upper case without the hyphen. */
  backupCodes: string[];
}

export interface UserRecord {
  id: string;
  phone: string;
  username: string | null;
  displayName: string;
  avatarUrl: string | null;
  bio: string | null;
  email: string | null;
  emailVerified: boolean;
  linkedProviders: 'google'[];
  hideLastSeen: boolean;
  createdAt: number;
  twoFactor: TwoFactorState;
}

/** What a new account has, and what a deleted one keeps: nothing that names the person. */
function blankProfile() {
  return {
    username: null,
    displayName: '',
    avatarUrl: null,
    bio: null,
    email: null,
    emailVerified: false,
    linkedProviders: [],
  } satisfies Partial<UserRecord>;
}

function noTwoFactor(): UserRecord['twoFactor'] {
  return { secret: null, pendingSecret: null, backupCodes: [] };
}

export type ProfileChanges = Partial<
  Pick<UserRecord, 'username' | 'displayName' | 'avatarUrl' | 'bio' | 'hideLastSeen'>
>;

export class UserStore {
  private readonly byId = new Map<string, UserRecord>();
  private readonly idByPhone = new Map<string, string>();
  private readonly idByUsername = new Map<string, string>();

  constructor(
    private readonly newId: () => string,
    private readonly now: () => number,
  ) {}

  get(id: string): UserRecord | undefined {
    return this.byId.get(id);
  }

  all(): UserRecord[] {
    return [...this.byId.values()];
  }

  findByPhone(phone: string): UserRecord | undefined {
    const id = this.idByPhone.get(phone);
    return id === undefined ? undefined : this.byId.get(id);
  }

  /** User names are unique regardless of case. */
  findByUsername(username: string): UserRecord | undefined {
    const id = this.idByUsername.get(username.toLowerCase());
    return id === undefined ? undefined : this.byId.get(id);
  }

  create(phone: string): UserRecord {
    const user: UserRecord = {
      id: this.newId(),
      phone,
      ...blankProfile(),
      hideLastSeen: false,
      createdAt: this.now(),
      twoFactor: noTwoFactor(),
    };
    this.byId.set(user.id, user);
    this.idByPhone.set(phone, user.id);
    return user;
  }

  /** Applies profile changes; the caller has checked that a new user name is free. */
  update(user: UserRecord, changes: ProfileChanges): UserRecord {
    if (changes.username !== undefined && changes.username !== user.username) {
      if (user.username !== null) this.idByUsername.delete(user.username.toLowerCase());
      if (changes.username !== null) this.idByUsername.set(changes.username.toLowerCase(), user.id);
    }
    Object.assign(user, changes);
    return user;
  }

  /**
   * Forgets the account's phone number and user name, so both are free for a new account; the
   * record stays, as chats and messages still name its id.
   */
  retire(user: UserRecord): void {
    if (this.idByPhone.get(user.phone) === user.id) this.idByPhone.delete(user.phone);
    if (user.username !== null) this.idByUsername.delete(user.username.toLowerCase());
    Object.assign(user, blankProfile());
    user.twoFactor = noTwoFactor();
  }

  clear(): void {
    this.byId.clear();
    this.idByPhone.clear();
    this.idByUsername.clear();
  }
}

/** An account still needs the profile step until it has both a user name and a display name. */
export function needsOnboarding(user: UserRecord): boolean {
  return user.username === null || user.displayName.trim() === '';
}

export function toMe(user: UserRecord): Me {
  return {
    id: user.id,
    phone: user.phone,
    username: user.username,
    displayName: user.displayName,
    avatarUrl: user.avatarUrl,
    bio: user.bio,
    email: user.email,
    emailVerified: user.emailVerified,
    linkedProviders: [...user.linkedProviders],
    twoFactorEnabled: user.twoFactor.secret !== null,
    hideLastSeen: user.hideLastSeen,
    createdAt: isoTime(user.createdAt),
  };
}
