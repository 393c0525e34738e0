import type { DeviceInfo } from '@kelo/shared';

import { randomToken } from '../tokens.js';

/** How long a two-step challenge stays open after the one-time code was accepted. */
export const TWO_FACTOR_CHALLENGE_TTL_SEC = 300;
/** Wrong second-factor codes allowed before the challenge is dropped. */
export const TWO_FACTOR_MAX_ATTEMPTS = 5;

export interface TwoFactorChallengeRecord {
  id: string;
  userId: string;
  device: DeviceInfo;
  expiresAt: number;
  attempts: number;
}

export class ChallengeStore {
  private readonly challenges = new Map<string, TwoFactorChallengeRecord>();

  constructor(private readonly now: () => number) {}

  open(userId: string, device: DeviceInfo): TwoFactorChallengeRecord {
    const challenge = {
      id: randomToken(24),
      userId,
      device,
      expiresAt: this.now() + TWO_FACTOR_CHALLENGE_TTL_SEC * 1000,
      attempts: 0,
    };
    this.challenges.set(challenge.id, challenge);
    return challenge;
  }

  /** The open challenge of that id; expired ones are forgotten on the way. */
  find(id: string): TwoFactorChallengeRecord | undefined {
    const challenge = this.challenges.get(id);
    if (challenge && challenge.expiresAt <= this.now()) {
      this.challenges.delete(id);
      return undefined;
    }
    return challenge;
  }

  close(id: string): void {
    this.challenges.delete(id);
  }

  clear(): void {
    this.challenges.clear();
  }
}
