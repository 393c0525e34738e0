// The list as the application shows it: the real `Sidebar` in the wide layout's column, over the
// services of the page's entry, the chat list fetched from a transport that answers when told.
import '../../../web/src/styles/index.css';
import { QueryClientProvider } from '@tanstack/react-query';
import { MotionConfig } from 'motion/react';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Sidebar } from '../../../web/src/features/chats/Sidebar';
import { SIDEBAR_WIDTH } from '../../../web/src/features/layout/WideLayout';
import { applyIncomingToChat, chatInList } from '../../../web/src/lib/cache';
import { createQueryClient } from '../../../web/src/lib/queryClient';
import { createServices } from '../../../web/src/lib/services';
import { initPlatform } from '../../../web/src/platform';
import { createWebPlatform } from '../../../web/src/platform/web';
import { useSession } from '../../../web/src/stores';
import { ME } from '../../../web/src/testing/fixtures';
import type { FakeTransport } from '../../../web/src/testing/fakeTransport';
import { TooltipProvider } from '../../../web/src/ui';
import { arrivingMessage, movedChatNumbers, PINNED_COUNT } from './chats';
import {
  answerPainted,
  countNodes,
  paintedWhen,
  pitchOf,
  scrollerOf,
  scrollThrough,
  settle,
  type ChatListBench,
} from './measure';

// The wide layout's column is frosted glass: a blur of what lies behind it, redrawn wherever the
// column's content changes. `?column=plain` shows the list on an opaque column instead, to tell
// the list's own cost from the blur's.
const COLUMN_LOOK =
  new URLSearchParams(location.search).get('column') === 'plain' ? 'bg-surface' : 'glass';

const listOf = () => document.querySelector('[aria-label="Список чатов"]:not([aria-busy])');
const rowsOf = () => [...(listOf()?.querySelectorAll('[data-chat-row]') ?? [])];

export async function startApp(
  transport: FakeTransport,
  release: () => void,
): Promise<ChatListBench> {
  const platform = await initPlatform({ ...createWebPlatform(), http: transport.send });
  const queryClient = createQueryClient();
  createServices(platform, queryClient);
  useSession.getState().setMe(ME);
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <MotionConfig reducedMotion="user">
          <TooltipProvider>
            <div className="flex h-full">
              <div
                className={`${COLUMN_LOOK} relative z-10 h-full shrink-0 overflow-hidden border-r border-border`}
                style={{ width: SIDEBAR_WIDTH.desktop }}
              >
                <Sidebar collapsible className="h-full" />
              </div>
              <main className="wallpaper relative min-w-0 flex-1" />
            </div>
          </TooltipProvider>
        </MotionConfig>
      </QueryClientProvider>
    </StrictMode>,
  );
  // The placeholders are up: the list's request is waiting for its answer.
  await paintedWhen(() => document.querySelector('[aria-busy="true"]') !== null);

  return {
    mode: 'app',
    answer: () => answerPainted(release, () => rowsOf().length > 0),
    scroll: (pxPerSecond) => scrollThrough(scrollerOf(listOf()!), pxPerSecond),
    async moveToTop(count) {
      const times: number[] = [];
      for (const [k, n] of movedChatNumbers(count).entries()) {
        await settle();
        const message = arrivingMessage(n, k);
        const title = chatInList(queryClient, message.chatId)?.title;
        if (title === undefined) throw new Error(`chat ${n} is not in the list`);
        const started = performance.now();
        applyIncomingToChat(queryClient, message, { meId: ME.id, countAsUnread: true });
        const painted = await paintedWhen(
          () => rowsOf()[PINNED_COUNT]?.textContent?.includes(title) ?? false,
        );
        times.push(painted - started);
      }
      return times;
    },
    nodes: countNodes,
    rowPitch: () => pitchOf(rowsOf()),
  };
}
