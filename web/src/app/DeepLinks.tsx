// Links from outside the page: channel and invitation links open their preview once the user is
// signed in; the return from Google completes that sign-in. Each URL is acted upon once per page.
import { useEffect } from 'react';
import { ApiError } from '../lib/apiError';
import { humanError } from '../lib/humanError';
import { completeGoogleSignIn, isAuthCallback, parseChatLink } from '../lib/links';
import { platform } from '../platform';
import { toast, useSession, useUi, type ChatPreviewRef } from '../stores';

const OUTCOME_TOASTS = { login: 'Вход выполнен', linked: 'Google-аккаунт привязан' } as const;

function whenReady(open: () => void): void {
  if (useSession.getState().status === 'ready') return open();
  const stop = useSession.subscribe((state) => {
    if (state.status !== 'ready') return;
    stop();
    open();
  });
}

function failureText(failure: unknown): string {
  return failure instanceof Error && !(failure instanceof ApiError)
    ? failure.message
    : humanError(failure);
}

// A browser tab that came back from Google should not land on the callback again when reloaded.
function leaveCallbackPath(): void {
  const base = import.meta.env.BASE_URL;
  if (location.pathname.startsWith(`${base}auth/callback`)) history.replaceState(null, '', base);
}

async function completeReturn(url: string): Promise<void> {
  try {
    const outcome = await completeGoogleSignIn(url);
    if (outcome !== 'two_factor') toast(OUTCOME_TOASTS[outcome], 'success');
  } catch (failure) {
    toast(failureText(failure), 'error');
  } finally {
    if (platform().kind === 'web') leaveCallbackPath();
  }
}

/** The handler of one page: `handled` lives as long as the page. */
export function createLinkHandler(handled = new Set<string>()) {
  return (urls: string[]): void => {
    for (const url of urls) {
      if (handled.has(url)) continue;
      const ref: ChatPreviewRef | undefined = parseChatLink(url);
      if (ref) {
        handled.add(url);
        whenReady(() => useUi.getState().openPreview(ref));
      } else if (isAuthCallback(url)) {
        // Marked before the exchange: the same return may arrive at start and as an event.
        handled.add(url);
        void completeReturn(url);
      }
    }
  };
}

const handleLinks = createLinkHandler();

export function DeepLinks(): null {
  useEffect(() => {
    const { deepLinks } = platform();
    let stop: (() => void) | undefined;
    let unmounted = false;
    deepLinks
      .current()
      .then(handleLinks)
      .catch((failure: unknown) => console.warn('deep links at start', failure));
    deepLinks
      .listen(handleLinks)
      .then((unlisten) => {
        if (unmounted) unlisten();
        else stop = unlisten;
      })
      .catch((failure: unknown) => console.warn('deep-link events', failure));
    return () => {
      unmounted = true;
      stop?.();
    };
  }, []);
  return null;
}
