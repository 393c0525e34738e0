// The floor: the same answers read the same way, shown as plain DOM lists of the panel's rows
// (the photos in a three-column grid, then the members), built by hand without React, styles or
// components, with a plain "Показать ещё" button paging the photos the same way.
import type { ChatDetails, ChatMember, Message } from '@kelo/shared';
import { memberCountLine, ROLE_LABEL } from '../../../web/src/features/info/infoRules';
import type { FakeTransport } from '../../../web/src/testing/fakeTransport';
import { countNodes } from '../../chat-list/page/measure';
import { GROUP, MEMBER_COUNT, PAGE_SIZE, PHOTO_COUNT } from './data';
import { panelPainted, picturesShown, pressUntil, type PageBench } from './measure';

/** The info column's width. */
const COLUMN_WIDTH = 340;
const COLOURS = ['#7c6cf2', '#e2679a', '#3fa7e0', '#f29b4b', '#4cbf8b', '#b07be8'];

const STYLE = `
  body { margin: 0; font: 14px system-ui, sans-serif; color: #17151f; background: #f6f5fb; }
  .column { width: ${COLUMN_WIDTH}px; height: 100vh; margin-left: auto; overflow-y: auto;
            box-sizing: border-box; padding: 24px 16px 32px; background: #fff; }
  .identity { display: flex; flex-direction: column; align-items: center; gap: 4px; }
  .identity .picture { width: 96px; height: 96px; }
  .grid { display: grid; grid-template-columns: repeat(3, 1fr); gap: 4px; margin-top: 20px; }
  .grid img { width: 100%; aspect-ratio: 1; object-fit: cover; border-radius: 8px; display: block; }
  .more { width: 100%; margin-top: 12px; height: 32px; }
  .members { list-style: none; margin: 20px 0 0; padding: 0; }
  .member { display: flex; align-items: center; gap: 12px; padding: 8px; }
  .picture { width: 36px; height: 36px; border-radius: 50%; flex: none; }
  .text { display: flex; flex-direction: column; min-width: 0; flex: 1; }
  .name { font-size: 15px; font-weight: 500; overflow: hidden; white-space: nowrap;
          text-overflow: ellipsis; }
  .username { font-size: 13px; color: #67637a; }
  .badge { font-size: 12px; padding: 2px 8px; border-radius: 999px; background: #eeeaf9; }
`;

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = '') {
  const made = document.createElement(tag);
  made.className = className;
  if (text) made.textContent = text;
  return made;
}

function picture(index: number): HTMLElement {
  const circle = element('div', 'picture');
  circle.style.background = COLOURS[index % COLOURS.length]!;
  return circle;
}

function memberRow({ user, role }: ChatMember, index: number): HTMLElement {
  const row = element('li', 'member');
  const text = element('div', 'text');
  text.append(element('span', 'name', user.displayName));
  if (user.username) text.append(element('span', 'username', `@${user.username}`));
  row.append(picture(index), text);
  const badge = ROLE_LABEL[role];
  if (badge) row.append(element('span', 'badge', badge));
  return row;
}

export function startFloor(
  transport: FakeTransport,
  release: () => void,
  bytes: Uint8Array,
): PageBench {
  const style = document.createElement('style');
  style.textContent = STYLE;
  document.head.append(style);
  const column = element('div', 'column');
  document.getElementById('root')!.append(column);
  const grid = element('div', 'grid');
  const more = element('button', 'more', 'Показать ещё');
  const members = element('ul', 'members');
  let cursor: string | null = null;

  const get = async <T>(path: string): Promise<T> => {
    const url = `http://127.0.0.1:9${path}`;
    const answer = await transport.send({ method: 'GET', url, headers: {} });
    return JSON.parse(answer.body) as T;
  };
  type Page = { items: Message[]; nextCursor: string | null };
  const showPage = (page: Page) => {
    // One object URL per file, as the panel makes them.
    for (const _attachment of page.items.flatMap((message) => message.attachments)) {
      const thumbnail = element('img', '');
      thumbnail.alt = '';
      thumbnail.src = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
      grid.append(thumbnail);
    }
    cursor = page.nextCursor;
    more.hidden = cursor === null;
  };
  more.addEventListener('click', () => {
    if (cursor === null) return;
    more.disabled = true;
    void get<Page>(`/v1/chats/${GROUP.id}/media?tab=media&limit=${PAGE_SIZE}&before=${cursor}`)
      .then(showPage)
      .finally(() => (more.disabled = false));
  });

  const load = async () => {
    const [details, page] = await Promise.all([
      get<ChatDetails>(`/v1/chats/${GROUP.id}`),
      get<Page>(`/v1/chats/${GROUP.id}/media?tab=media&limit=${PAGE_SIZE}`),
    ]);
    const identity = element('div', 'identity');
    identity.append(
      picture(0),
      element('strong', '', details.title),
      element('span', '', memberCountLine(details.type, details.memberCount)),
    );
    showPage(page);
    members.append(...details.members.map(memberRow));
    column.append(identity, grid, more, members);
  };

  return {
    mode: 'floor',
    panel: () =>
      panelPainted(
        () => {
          void load();
          release();
        },
        () => members.isConnected && members.childElementCount === MEMBER_COUNT,
        () => picturesShown(() => grid, PAGE_SIZE),
      ),
    history: () =>
      pressUntil(
        () => (more.hidden ? null : more),
        () => picturesShown(() => grid, PHOTO_COUNT),
      ),
    nodes: countNodes,
  };
}
