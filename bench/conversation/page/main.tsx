// The conversation bench's page: the real `Conversation` over `createServices`, its server a
// `FakeTransport` holding a long history, or (`?view=plain`) the same texts as plain DOM rows in
// the same kind of bottom-up scroller, paged the same way, or (`?view=flat`) the real view with
// every shadow, backdrop filter and background image taken away: the floor of its painting. The
// driver (run.ts) calls what it publishes as `window.keloBench`.
import '../../../web/src/styles/index.css';
import { QueryClientProvider } from '@tanstack/react-query';
import { createRoot } from 'react-dom/client';
import { keys, upsertMessage, type HistoryPage } from '../../../web/src/lib/cache';
import { createQueryClient } from '../../../web/src/lib/queryClient';
import { createServices } from '../../../web/src/lib/services';
import { createWebPlatform } from '../../../web/src/platform/web';
import { useSession } from '../../../web/src/stores';
import { Conversation } from '../../../web/src/features/conversation/Conversation';
import { chat, chatId, message, ME_ID, PEER_ID } from '../../../web/src/testing/chatFixtures';
import { failure, FakeTransport, json } from '../../../web/src/testing/fakeTransport';
import { ME, tokens } from '../../../web/src/testing/fixtures';
import { MemoryStore } from '../../../web/src/testing/memoryStore';
import { TooltipProvider } from '../../../web/src/ui';
import { measureScroll, nextFrame, paintedAfter, type ScrollFigures } from './measure';

const HISTORY = 10_000;
const PAGE = 50;
const CHAT = chatId(1);

/** Message n of the history (1 is the oldest); a run of one sender now and then. */
const text = (n: number) => `Сообщение ${n}: ${'текст '.repeat(1 + (n % 9))}`;
const historyMessage = (n: number) =>
  message(n, {
    chatId: CHAT,
    senderId: n % 4 === 0 ? ME_ID : PEER_ID,
    body: text(n),
    createdAt: new Date(Date.UTC(2026, 0, 1) + n * 47_000).toISOString(),
  });

/** The services of a signed-in page, as the app has them when it shows a chat: the session holds
 * an access token, so no request waits for a refresh. The tokens are kept in memory: the
 * browser's vault opens IndexedDB, which never answers on the bare window's own scheme. */
async function signedIn() {
  const transport = new FakeTransport();
  const platform = { ...createWebPlatform(), http: transport.send, secureStore: new MemoryStore() };
  const queryClient = createQueryClient();
  // Nobody listens on port 9: nothing leaves the page but the fake's answers.
  const services = createServices(platform, queryClient, undefined, {
    apiUrl: 'http://127.0.0.1:9',
  });
  await services.session.adopt(tokens('bench', Date.now(), 3_600_000));
  useSession.getState().setMe(ME);
  return { transport, queryClient };
}
type Services = Awaited<ReturnType<typeof signedIn>>;

function conversationView(root: HTMLElement, { transport, queryClient }: Services) {
  const newest = { n: HISTORY };
  transport
    .on('GET /v1/chats', () =>
      json(200, { chats: [chat(1, { title: 'Команда', memberCount: 2 })] }),
    )
    .on(`GET /v1/chats/${CHAT}`, () => failure(404, 'not_found'))
    .on(`GET /v1/chats/${CHAT}/messages`, (request) => {
      const before = new URL(request.url).searchParams.get('before');
      const top = before === null ? newest.n : Number(before.slice(-12)) - 1;
      const items = [];
      for (let n = top; n > Math.max(0, top - PAGE); n -= 1) items.push(historyMessage(n));
      const last = items.at(-1);
      return json(200, { items, nextCursor: last && top - PAGE > 0 ? last.id : null });
    })
    .on(`GET /v1/chats/${CHAT}/receipts`, () => json(200, { receipts: [] }))
    .on(`POST /v1/chats/${CHAT}/read`, () => failure(404, 'not_found'))
    .on('GET /v1/presence', () => json(200, { presence: [] }));
  createRoot(root).render(
    <QueryClientProvider client={queryClient}>
      <TooltipProvider>
        <div style={{ height: '100%', display: 'flex' }}>
          <Conversation chatId={CHAT} />
        </div>
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return {
    scroller: () => document.querySelector<HTMLElement>('[role="log"]'),
    // The list renders only the rows near its view: what is loaded is what the cache holds.
    loaded: () =>
      queryClient
        .getQueryData<{ pages: HistoryPage[] }>(keys.messages(CHAT))
        ?.pages.reduce((sum, page) => sum + page.items.length, 0) ?? 0,
    addNewest() {
      newest.n += 1;
      upsertMessage(queryClient, historyMessage(newest.n));
      return text(newest.n);
    },
  };
}

/** The same texts, one plain element each, in a bottom-up scroller paged like the list. */
function plainView(root: HTMLElement) {
  const scroller = document.createElement('div');
  scroller.setAttribute('role', 'log');
  scroller.style.cssText =
    'height:100%;overflow-y:auto;display:flex;flex-direction:column-reverse;font:15px sans-serif';
  root.append(scroller);
  let loaded = HISTORY + 1;
  let loading = false;
  const row = (n: number) => {
    const element = document.createElement('div');
    element.style.cssText = 'padding:6px 12px';
    element.textContent = text(n);
    return element;
  };
  const loadPage = () => {
    if (loading || loaded <= 1) return;
    loading = true;
    // Answers arrive on a later task, as the fake server's do.
    setTimeout(() => {
      for (let n = loaded - 1; n >= Math.max(1, loaded - PAGE); n -= 1) scroller.append(row(n));
      loaded = Math.max(1, loaded - PAGE);
      loading = false;
      checkTop();
    });
  };
  const checkTop = () => {
    const fromTop = scroller.scrollHeight - scroller.clientHeight + scroller.scrollTop;
    if (fromTop < 400) loadPage();
  };
  scroller.addEventListener('scroll', checkTop, { passive: true });
  loadPage();
  let newest = HISTORY;
  return {
    scroller: () => scroller,
    loaded: () => scroller.childElementCount,
    addNewest() {
      newest += 1;
      scroller.prepend(row(newest));
      return text(newest);
    },
  };
}

/** What the real view costs to paint beyond its layout and text. */
const FLAT = `*, *::before, *::after {
  box-shadow: none !important;
  filter: none !important;
  backdrop-filter: none !important;
  -webkit-backdrop-filter: none !important;
  background-image: none !important;
}`;

async function start() {
  const root = document.getElementById('root')!;
  const view = new URLSearchParams(location.search).get('view');
  if (view === 'flat')
    document.head.append(Object.assign(document.createElement('style'), { textContent: FLAT }));
  const services = view === 'plain' ? null : await signedIn();
  const began = performance.now();
  const shown = services ? conversationView(root, services) : plainView(root);
  const firstPaint = paintedAfter(began, () => document.body.textContent?.includes(text(HISTORY)));
  return {
    firstPaint: () => firstPaint,
    scroll: (limitMs: number): Promise<ScrollFigures> =>
      measureScroll(
        shown.scroller()!,
        () => document.body.textContent?.includes(text(1)) ?? false,
        shown.loaded,
        limitMs,
      ),
    // Read at the bottom, where a new message is seen coming in.
    newMessage: async () => {
      const scroller = shown.scroller()!;
      scroller.scrollTop = 0;
      for (let frame = 0; frame < 10; frame += 1) await nextFrame();
      const began = performance.now();
      const added = shown.addNewest();
      return paintedAfter(began, () => document.body.textContent?.includes(added));
    },
    domNodes: () => document.getElementsByTagName('*').length,
  };
}

declare global {
  interface Window {
    keloBench?: Awaited<ReturnType<typeof start>>;
    keloBenchStartFailure?: string;
  }
}

start().then(
  (bench) => {
    window.keloBench = bench;
  },
  (failure: unknown) => {
    window.keloBenchStartFailure = String(failure);
  },
);
