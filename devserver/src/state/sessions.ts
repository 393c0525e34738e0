import type { AuthTokens, DeviceInfo, SessionInfo } from '@kelo/shared';
import { ACCESS_TOKEN_TTL_SEC, REFRESH_TOKEN_TTL_SEC } from '@kelo/shared';

import { isoTime } from '../clock.js';
import { randomToken } from '../tokens.js';

export interface Session {
  id: string;
  userId: string;
  deviceId: string;
  deviceName: string;
  os: string;
  appVersion: string;
  ip: string | null;
  /** Where the address was seen; this server has no geolocation, so only tests set it. */
  city: string | null;
  createdAt: number;
  lastUsedAt: number;
  revokedAt: number | null;
}

interface AccessTokenRecord {
  sessionId: string;
  expiresAt: number;
}

interface RefreshTokenRecord {
  sessionId: string;
  expiresAt: number;
  /** Set once the token has been exchanged; a second use means it leaked. */
  rotatedAt: number | null;
}

export type AccessCheck =
  { ok: true; session: Session } | { ok: false; reason: 'unknown' | 'expired' | 'revoked' };

export type RefreshOutcome =
  | { ok: true; session: Session; tokens: AuthTokens }
  | { ok: false; reason: 'unknown' | 'expired' | 'reused' | 'revoked' };

export type SessionListener = (session: Session) => void;

/**
 * Signed-in devices and their tokens. Refresh tokens rotate: each is good for one exchange,
 * and presenting a spent one revokes the whole session (someone else holds a copy).
 */
export class SessionStore {
  private readonly sessions = new Map<string, Session>();
  private readonly accessTokens = new Map<string, AccessTokenRecord>();
  private readonly refreshTokens = new Map<string, RefreshTokenRecord>();
  private readonly revokeListeners: SessionListener[] = [];

  constructor(
    private readonly newId: () => string,
    private readonly now: () => number,
  ) {}

  onRevoke(listener: SessionListener): void {
    this.revokeListeners.push(listener);
  }

  create(
    userId: string,
    device: DeviceInfo,
    ip: string | null,
    city: string | null = null,
  ): { session: Session; tokens: AuthTokens } {
    const now = this.now();
    const session: Session = {
      id: this.newId(),
      userId,
      deviceId: device.deviceId,
      deviceName: device.deviceName,
      os: device.os,
      appVersion: device.appVersion,
      ip,
      city,
      createdAt: now,
      lastUsedAt: now,
      revokedAt: null,
    };
    this.sessions.set(session.id, session);
    return { session, tokens: this.issue(session) };
  }

  get(id: string): Session | undefined {
    return this.sessions.get(id);
  }

  checkAccessToken(token: string): AccessCheck {
    const record = this.accessTokens.get(token);
    const session = record && this.sessions.get(record.sessionId);
    if (!record || !session) return { ok: false, reason: 'unknown' };
    if (session.revokedAt !== null) return { ok: false, reason: 'revoked' };
    if (record.expiresAt <= this.now()) return { ok: false, reason: 'expired' };
    return { ok: true, session };
  }

  touch(session: Session): void {
    session.lastUsedAt = this.now();
  }

  rotate(refreshToken: string): RefreshOutcome {
    const record = this.refreshTokens.get(refreshToken);
    const session = record && this.sessions.get(record.sessionId);
    if (!record || !session) return { ok: false, reason: 'unknown' };
    if (record.rotatedAt !== null) {
      this.revoke(session.id);
      return { ok: false, reason: 'reused' };
    }
    if (session.revokedAt !== null) return { ok: false, reason: 'revoked' };
    if (record.expiresAt <= this.now()) return { ok: false, reason: 'expired' };
    record.rotatedAt = this.now();
    this.touch(session);
    return { ok: true, session, tokens: this.issue(session) };
  }

  /** Ends a session; its tokens stay known (so they are refused as revoked, not unknown). */
  revoke(sessionId: string): boolean {
    const session = this.sessions.get(sessionId);
    if (!session || session.revokedAt !== null) return false;
    session.revokedAt = this.now();
    for (const listener of this.revokeListeners) listener(session);
    return true;
  }

  /** Forgets every session and token; listeners stay. */
  clear(): void {
    this.sessions.clear();
    this.accessTokens.clear();
    this.refreshTokens.clear();
  }

  activeForUser(userId: string): Session[] {
    return [...this.sessions.values()].filter(
      (session) => session.userId === userId && session.revokedAt === null,
    );
  }

  private issue(session: Session): AuthTokens {
    const now = this.now();
    const accessToken = randomToken();
    const refreshToken = randomToken();
    const accessExpiresAt = now + ACCESS_TOKEN_TTL_SEC * 1000;
    const refreshExpiresAt = now + REFRESH_TOKEN_TTL_SEC * 1000;
    this.accessTokens.set(accessToken, { sessionId: session.id, expiresAt: accessExpiresAt });
    this.refreshTokens.set(refreshToken, {
      sessionId: session.id,
      expiresAt: refreshExpiresAt,
      rotatedAt: null,
    });
    return {
      accessToken,
      accessExpiresAt: isoTime(accessExpiresAt),
      refreshToken,
      refreshExpiresAt: isoTime(refreshExpiresAt),
    };
  }
}

export function toSessionInfo(session: Session, currentId: string): SessionInfo {
  return {
    id: session.id,
    deviceName: session.deviceName,
    os: session.os,
    appVersion: session.appVersion,
    ip: session.ip,
    city: session.city,
    createdAt: isoTime(session.createdAt),
    lastUsedAt: isoTime(session.lastUsedAt),
    current: session.id === currentId,
  };
}
