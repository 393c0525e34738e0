// The page's root until the application shell takes its place: it starts the stored session
// once, shows the offline splash with a retry, and otherwise the session's status.
import type { QueryClient } from '@tanstack/react-query';
import { QueryClientProvider } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { NETWORK_TEXT } from '../lib/humanError';
import { changeApiUrl, USING_CUSTOM_SERVER } from '../lib/serverAddress';
import { services } from '../lib/services';
import { useSession } from '../stores';

export const OFFLINE_TEXT = NETWORK_TEXT;
export const RETRY_TEXT = 'Повторить';
export const DEFAULT_SERVER_TEXT = 'Вернуть сервер по умолчанию';

const STATUS_TEXT = {
  booting: 'Загрузка…',
  signedOut: 'Вы не вошли',
  onboarding: 'Заполните профиль',
  ready: 'Вы вошли',
} as const;

function SessionRoot() {
  const status = useSession((state) => state.status);
  const me = useSession((state) => state.me);
  // A rejected bootstrap: the server is out of reach (or the credential store could not be read).
  const [offline, setOffline] = useState(false);
  const started = useRef(false);

  const start = useCallback(() => {
    setOffline(false);
    services()
      .bootstrap()
      .catch((failure: unknown) => {
        console.warn('start-up failed', failure);
        setOffline(true);
      });
  }, []);

  useEffect(() => {
    // Once per page, also under the double effects of development builds.
    if (started.current) return;
    started.current = true;
    start();
  }, [start]);

  if (offline && status === 'booting') {
    return (
      <main data-testid="offline-splash">
        <p>{OFFLINE_TEXT}</p>
        <button type="button" onClick={start}>
          {RETRY_TEXT}
        </button>
        {USING_CUSTOM_SERVER && (
          <button type="button" onClick={() => void changeApiUrl(undefined)}>
            {DEFAULT_SERVER_TEXT}
          </button>
        )}
      </main>
    );
  }
  return (
    <main data-testid="session" data-status={status}>
      <p>{STATUS_TEXT[status]}</p>
      {me && <p>{me.displayName}</p>}
    </main>
  );
}

export function App({ queryClient }: { queryClient: QueryClient }) {
  return (
    <QueryClientProvider client={queryClient}>
      <SessionRoot />
    </QueryClientProvider>
  );
}
