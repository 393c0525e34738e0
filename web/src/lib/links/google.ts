// The Google sign-in: the start opens Google's page in the system browser (or this tab), and the
// return link completes the sign-in, a two-step challenge or the linking of the account.
import { platform } from '../../platform';
import { useSession } from '../../stores/session';
import { keys } from '../cache';
import { deviceInfo } from '../deviceId';
import { services } from '../services';
import { challengeFor, createVerifier } from './pkce';

export const VERIFIER_KEY = 'kelo.oauth.verifier';
export const STALE_SIGN_IN = 'Сессия входа через Google устарела. Попробуйте ещё раз';

export type GoogleMode = 'login' | 'link';
export type GoogleOutcome = 'login' | 'linked' | 'two_factor';

// Also kept in session storage: a browser tab is reloaded by the round trip through Google.
let pendingVerifier: string | null = null;

function storage(): Storage | undefined {
  try {
    return sessionStorage;
  } catch {
    return undefined;
  }
}

/** The page's base path against its origin: where the server sends a browser back to. */
export function webOrigin(): string {
  return new URL(import.meta.env.BASE_URL, location.origin).href;
}

export async function startGoogleSignIn(mode: GoogleMode): Promise<void> {
  const verifier = createVerifier();
  pendingVerifier = verifier;
  try {
    storage()?.setItem(VERIFIER_KEY, verifier);
  } catch {
    // Without storage only the module's copy serves (enough on the desktop).
  }
  const { api } = services();
  const oauthPlatform = platform().oauthPlatform;
  const { authUrl } = await api.auth.googleStart({
    codeChallenge: await challengeFor(verifier),
    mode,
    platform: oauthPlatform,
    ...(oauthPlatform === 'web' ? { webOrigin: webOrigin() } : {}),
  });
  await platform().openUrl(authUrl, { replacePage: true });
}

function parse(text: string): URL | undefined {
  try {
    return new URL(text);
  } catch {
    return undefined;
  }
}

export function isAuthCallback(text: string): boolean {
  const url = parse(text);
  if (url === undefined) return false;
  if (url.protocol === 'kelochat:' && (url.host === 'auth' || url.pathname.startsWith('//auth'))) {
    return true;
  }
  return url.pathname.endsWith('/auth/callback');
}

function takeVerifier(): string | null {
  const held = pendingVerifier ?? readStored();
  pendingVerifier = null;
  try {
    storage()?.removeItem(VERIFIER_KEY);
  } catch {
    // Nothing stored to clear.
  }
  return held;
}

function readStored(): string | null {
  try {
    return storage()?.getItem(VERIFIER_KEY) ?? null;
  } catch {
    return null;
  }
}

const returnFailures = new Set<() => void>();

/** Calls `listener` each time a return fails; the answer stops it. */
export function onGoogleReturnFailed(listener: () => void): () => void {
  returnFailures.add(listener);
  return () => returnFailures.delete(listener);
}

export async function completeGoogleSignIn(text: string): Promise<GoogleOutcome> {
  try {
    return await exchange(text);
  } catch (failure) {
    // Whoever waits on the browser (a busy Google button) can be used again.
    for (const listener of returnFailures) listener();
    throw failure;
  }
}

async function exchange(text: string): Promise<GoogleOutcome> {
  const ticket = parse(text)?.searchParams.get('ticket') ?? null;
  // One attempt per start, whatever its outcome.
  const verifier = takeVerifier();
  if (!ticket || !verifier) throw new Error(STALE_SIGN_IN);
  const registry = services();
  const answer = await registry.api.auth.googleExchange({
    ticket,
    codeVerifier: verifier,
    device: await deviceInfo(),
  });
  switch (answer.kind) {
    case 'login':
      await registry.completeSignIn(answer.auth);
      return 'login';
    case 'two_factor':
      useSession.getState().setTwoFactorChallenge(answer.challenge.challengeId);
      return 'two_factor';
    case 'linked':
      registry.queryClient.setQueryData(keys.me, answer.user);
      useSession.getState().setMe(answer.user);
      return 'linked';
  }
}

/** For tests: forgets the module's copy of the verifier, as a restarted program would. */
export function forgetPendingVerifier(): void {
  pendingVerifier = null;
}
