// The floor: the same answer read the same way, shown as plain DOM rows of the list's height
// with the same titles, previews and times, built by hand without React, styles or components.
import type { ChatSummary } from '@kelo/shared';
import { previewText } from '../../../web/src/features/chats/chatList';
import { formatChatTime } from '../../../web/src/lib/format';
import { ME_ID } from '../../../web/src/testing/chatFixtures';
import type { FakeTransport } from '../../../web/src/testing/fakeTransport';
import { arrivingMessage, movedChatNumbers, PINNED_COUNT } from './chats';
import {
  answerPainted,
  countNodes,
  paintedWhen,
  pitchOf,
  scrollThrough,
  settle,
  type ChatListBench,
} from './measure';

/** The list's row: 64 px high, 2 px apart, in a column as wide as the sidebar. */
const ROW_HEIGHT = 64;
const ROW_GAP = 2;
const COLUMN_WIDTH = 340;
const COLOURS = ['#7c6cf2', '#e2679a', '#3fa7e0', '#f29b4b', '#4cbf8b', '#b07be8'];

const STYLE = `
  body { margin: 0; font: 14px system-ui, sans-serif; color: #17151f; background: #f6f5fb; }
  .column { width: ${COLUMN_WIDTH}px; height: 100vh; overflow-y: auto; box-sizing: border-box;
            padding: 0 8px; background: #fff; }
  .row { display: flex; align-items: center; gap: 12px; height: ${ROW_HEIGHT}px;
         margin-bottom: ${ROW_GAP}px; padding: 0 10px; box-sizing: border-box; }
  .picture { width: 48px; height: 48px; border-radius: 50%; flex: none; }
  .text { display: flex; flex-direction: column; gap: 2px; min-width: 0; flex: 1; }
  .line { display: flex; gap: 6px; }
  .title { font-weight: 600; font-size: 15px; overflow: hidden; white-space: nowrap;
           text-overflow: ellipsis; min-width: 0; }
  .time { margin-left: auto; font-size: 12px; color: #8c88a0; flex: none; }
  .preview { color: #67637a; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
`;

function span(className: string, text: string): HTMLSpanElement {
  const element = document.createElement('span');
  element.className = className;
  element.textContent = text;
  return element;
}

/** The preview as the list shows it: sealed messages are shown unopened (no keys here). */
function preview(chat: ChatSummary): string {
  const message = chat.lastMessage;
  return previewText(message?.kind === 'encrypted' ? { ...message, body: null } : message, ME_ID);
}

function row(chat: ChatSummary, index: number, now: number): HTMLElement {
  const element = document.createElement('div');
  element.className = 'row';
  const picture = document.createElement('div');
  picture.className = 'picture';
  picture.style.background = COLOURS[index % COLOURS.length]!;
  const text = document.createElement('div');
  text.className = 'text';
  const first = document.createElement('div');
  first.className = 'line';
  first.append(
    span('title', chat.title),
    span('time', chat.lastMessageAt ? formatChatTime(chat.lastMessageAt, now) : ''),
  );
  text.append(first, span('preview', preview(chat)));
  element.append(picture, text);
  return element;
}

export function startFloor(transport: FakeTransport, release: () => void): ChatListBench {
  const style = document.createElement('style');
  style.textContent = STYLE;
  document.head.append(style);
  const column = document.createElement('div');
  column.className = 'column';
  document.getElementById('root')!.append(column);
  const rows = new Map<string, HTMLElement>();

  const listed = transport
    .send({ method: 'GET', url: 'http://127.0.0.1:9/v1/chats', headers: {} })
    .then((answer) => {
      const { chats } = JSON.parse(answer.body) as { chats: ChatSummary[] };
      const now = Date.now();
      const list = document.createDocumentFragment();
      chats.forEach((chat, index) => {
        const element = row(chat, index, now);
        rows.set(chat.id, element);
        list.append(element);
      });
      column.append(list);
      return chats;
    });

  return {
    mode: 'floor',
    answer: () => answerPainted(release, () => column.childElementCount > 0),
    scroll: (pxPerSecond) => scrollThrough(column, pxPerSecond),
    async moveToTop(count) {
      const chats = await listed;
      const times: number[] = [];
      for (const [k, n] of movedChatNumbers(count).entries()) {
        await settle();
        const message = arrivingMessage(n, k);
        const chat = chats.find((c) => c.id === message.chatId)!;
        const element = rows.get(chat.id)!;
        const started = performance.now();
        const updated = { ...chat, lastMessage: message, lastMessageAt: message.createdAt };
        element.querySelector('.time')!.textContent = formatChatTime(message.createdAt);
        element.querySelector('.preview')!.textContent = preview(updated);
        column.insertBefore(element, column.children[PINNED_COUNT] ?? null);
        times.push((await paintedWhen(() => true)) - started);
      }
      return times;
    },
    nodes: countNodes,
    rowPitch: () => pitchOf([...column.children]),
  };
}
