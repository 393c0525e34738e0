// The panel as the application shows it: the real `InfoPanel` in the wide layout's info column,
// over the services of the page's entry, its answers from a transport that answers when told.
import '../../../web/src/styles/index.css';
import { QueryClientProvider } from '@tanstack/react-query';
import { MotionConfig } from 'motion/react';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { InfoPanel } from '../../../web/src/features/info/InfoPanel';
import { INFO_COLUMN_WIDTH } from '../../../web/src/features/layout/WideLayout';
import { keys, type ChatList } from '../../../web/src/lib/cache';
import { createQueryClient } from '../../../web/src/lib/queryClient';
import { createServices } from '../../../web/src/lib/services';
import { initPlatform } from '../../../web/src/platform';
import { createWebPlatform } from '../../../web/src/platform/web';
import { useSession } from '../../../web/src/stores';
import type { FakeTransport } from '../../../web/src/testing/fakeTransport';
import { ME } from '../../../web/src/testing/fixtures';
import { TooltipProvider } from '../../../web/src/ui';
import { countNodes, paintedWhen } from '../../chat-list/page/measure';
import { GROUP, MEMBER_COUNT, PAGE_SIZE, PHOTO_COUNT } from './data';
import { panelPainted, picturesShown, pressUntil, type PageBench } from './measure';

const grid = () => document.querySelector('[data-media-grid]');
const memberRows = () => document.querySelectorAll('section[aria-label="Участники"] > ul > li');
const moreButton = () =>
  [...document.querySelectorAll('button')].find((b) => b.textContent === 'Показать ещё') ?? null;

export async function startApp(
  transport: FakeTransport,
  release: () => void,
  picture: Uint8Array,
): Promise<PageBench> {
  const platform = await initPlatform({
    ...createWebPlatform(),
    http: transport.send,
    // Every photo's file holds the same small picture; nothing is fetched.
    download: () => Promise.resolve(picture),
  });
  const queryClient = createQueryClient();
  createServices(platform, queryClient);
  useSession.getState().setMe(ME);
  // The panel opens from a chat of the list: its summary is at hand, its details are not.
  queryClient.setQueryData<ChatList>(keys.chats, { chats: [GROUP] });
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <MotionConfig reducedMotion="user">
          <TooltipProvider>
            <div className="flex h-full justify-end">
              <aside
                className="h-full shrink-0 overflow-hidden border-l border-border bg-surface"
                style={{ width: INFO_COLUMN_WIDTH }}
              >
                <InfoPanel chatId={GROUP.id} onClose={() => {}} />
              </aside>
            </div>
          </TooltipProvider>
        </MotionConfig>
      </QueryClientProvider>
    </StrictMode>,
  );
  // The placeholder is up: the details' request is waiting for its answer.
  await paintedWhen(() => document.querySelector('section[aria-label="Информация"]') !== null);

  return {
    mode: 'app',
    panel: () =>
      panelPainted(
        release,
        () => memberRows().length === MEMBER_COUNT,
        () => picturesShown(grid, PAGE_SIZE),
      ),
    history: () => pressUntil(moreButton, () => picturesShown(grid, PHOTO_COUNT)),
    nodes: countNodes,
  };
}
