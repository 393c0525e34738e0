// Test page: the client core wired as the page's entry wires it, with the media functions, the
// note recorder and the tones, the avatar picker of the kit and a chat's media history, for the
// end-to-end tests as `window.keloMedia`.
import type { AuthTokens } from '@kelo/shared';
import '../../src/styles/index.css';
import { QueryClientProvider } from '@tanstack/react-query';
import { useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { MediaHistory } from '../../src/features/info/MediaHistory';
import * as media from '../../src/lib/media';
import { createQueryClient } from '../../src/lib/queryClient';
import * as recorder from '../../src/lib/recorder';
import { createServices } from '../../src/lib/services';
import { playToneOn } from '../../src/lib/tones';
import { initPlatform } from '../../src/platform';
import { useSession } from '../../src/stores';
import { AvatarPicker, Toaster, TooltipProvider } from '../../src/ui';
import { publishTestPage } from '../support/testPage';

async function start() {
  const platform = await initPlatform();
  const queryClient = createQueryClient();
  const services = createServices(platform, queryClient);

  /** Signs in with the tokens of an account the test made, as a finished sign-in does. */
  async function signIn(tokens: AuthTokens): Promise<void> {
    await services.session.adopt(tokens);
    const user = await services.api.me.get();
    await services.completeSignIn({ tokens, user, isNewUser: false, needsOnboarding: false });
  }

  createRoot(document.getElementById('root')!).render(
    <QueryClientProvider client={queryClient}>
      <TooltipProvider>
        <AvatarPickerWhenSignedIn />
        <HistoryWhenAsked />
        <Toaster />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return {
    kind: platform.kind,
    services,
    media,
    recorder,
    playToneOn,
    signIn,
    useSession,
    showHistory,
  };
}

// The chat whose media history shows, set by the test.
let historyChat: string | null = null;
const historyWatchers = new Set<() => void>();

function showHistory(chatId: string): void {
  historyChat = chatId;
  for (const watcher of historyWatchers) watcher();
}

function HistoryWhenAsked() {
  const chatId = useSyncExternalStore(
    (watch) => {
      historyWatchers.add(watch);
      return () => historyWatchers.delete(watch);
    },
    () => historyChat,
  );
  return chatId ? (
    <div style={{ width: 360, margin: '0 auto', padding: 16 }}>
      <MediaHistory chatId={chatId} />
    </div>
  ) : null;
}

function AvatarPickerWhenSignedIn() {
  const me = useSession((state) => state.me);
  return me ? <AvatarPicker name={me.displayName} /> : null;
}

export type MediaHarness = Awaited<ReturnType<typeof start>>;

declare global {
  interface Window {
    keloMedia?: MediaHarness;
  }
}

publishTestPage('keloMedia', start);
