import { beforeEach, describe, expect, it } from 'vitest';
import { ME } from '../testing/fixtures';
import { useSession } from './session';

describe('session store', () => {
  beforeEach(() => {
    useSession.setState({
      status: 'booting',
      me: null,
      signedOutReason: null,
      twoFactorChallenge: null,
    });
  });

  it.each([
    ['a full profile', 'ready', ME],
    ['an empty display name', 'onboarding', { ...ME, displayName: '' }],
    ['no user name', 'onboarding', { ...ME, username: null }],
  ] as const)(
    'a sign-in with %s gives %s and clears the sign-in leftovers',
    (_case, status, me) => {
      useSession.getState().signOut('session_revoked');
      useSession.getState().setTwoFactorChallenge('challenge-1');
      useSession.getState().signIn(me);
      expect(useSession.getState()).toMatchObject({
        me,
        status,
        signedOutReason: null,
        twoFactorChallenge: null,
      });
    },
  );

  it.each([
    ['onboarding', 'ready', ME],
    ['ready', 'onboarding', { ...ME, username: null }],
  ] as const)('a newer profile of a session that is %s makes it %s', (from, status, me) => {
    useSession.setState({ status: from, me: ME });
    useSession.getState().setMe(me);
    expect(useSession.getState()).toMatchObject({ me, status });
  });

  it('a profile that arrives after the sign-out leaves the session ended', () => {
    useSession.getState().signIn({ ...ME, displayName: '' });
    useSession.getState().signOut('session_revoked');
    useSession.getState().setMe(ME);
    expect(useSession.getState()).toMatchObject({
      me: null,
      status: 'signedOut',
      signedOutReason: 'session_revoked',
    });
  });

  it('signs out with the reason and keeps a pending challenge', () => {
    useSession.getState().signIn(ME);
    useSession.getState().setTwoFactorChallenge('challenge-2');
    useSession.getState().signOut('refresh_reused');
    expect(useSession.getState()).toMatchObject({
      me: null,
      status: 'signedOut',
      signedOutReason: 'refresh_reused',
      twoFactorChallenge: 'challenge-2',
    });
    useSession.getState().signOut();
    expect(useSession.getState().signedOutReason).toBeNull();
  });
});
