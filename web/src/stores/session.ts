// The sign-in state of the page: where start-up, sign-in and sign-out have got to.
import type { Me } from '@kelo/shared';
import { create } from 'zustand';

export type SessionStatus = 'booting' | 'signedOut' | 'onboarding' | 'ready';

export interface SessionState {
  status: SessionStatus;
  me: Me | null;
  /** Why the user was signed out (an error code such as "session_revoked"), shown at sign-in. */
  signedOutReason: string | null;
  /** The `challengeId` of a pending two-step verification during sign-in. */
  twoFactorChallenge: string | null;
  setTwoFactorChallenge(challengeId: string | null): void;
  /** A sign-in's (or the stored session's) profile: the session begins. */
  signIn(me: Me): void;
  /** A newer profile of the session held; ignored once signed out. */
  setMe(me: Me): void;
  signOut(reason?: string | null): void;
  setStatus(status: SessionStatus): void;
}

/** An account still needs the profile step until it has both a user name and a display name. */
export function needsOnboarding(user: Pick<Me, 'username' | 'displayName'>): boolean {
  return !user.username || !user.displayName;
}

export const useSession = create<SessionState>()((set) => ({
  status: 'booting',
  me: null,
  signedOutReason: null,
  twoFactorChallenge: null,
  setTwoFactorChallenge: (challengeId) => set({ twoFactorChallenge: challengeId }),
  signIn: (me) =>
    set({
      me,
      status: needsOnboarding(me) ? 'onboarding' : 'ready',
      signedOutReason: null,
      twoFactorChallenge: null,
    }),
  // A late answer (a profile save, the hand-over after onboarding) must not revive a session
  // that ended meanwhile.
  setMe: (me) =>
    set((state) =>
      state.status === 'signedOut'
        ? state
        : { me, status: needsOnboarding(me) ? 'onboarding' : 'ready' },
    ),
  signOut: (reason) => set({ me: null, status: 'signedOut', signedOutReason: reason ?? null }),
  setStatus: (status) => set({ status }),
}));
