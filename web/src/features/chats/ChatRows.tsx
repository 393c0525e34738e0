// The rows of the chat list: only those in or near the view are rendered, each at its place in a
// list as tall as all of them. Rows fade in when chats join the list, fade out when they leave it
// and glide when the order changes; a row that only scrolls into or out of view shows or goes at
// once. A scroll costs the mounting of the rows it brings in and nothing else: the rows are
// memoised, the menu is one for the whole list, and the clock and the realtime marks are read here
// once for all rows.
import type { ChatSummary } from '@kelo/shared';
import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type RefObject,
} from 'react';
import { useNow } from '../../hooks';
import { cn } from '../../lib/format';
import { useRealtime } from '../../lib/realtime';
import { useSession, useUi } from '../../stores';
import { ChatContextMenu } from './ChatContextMenu';
import { ChatListItem, peerOnline, typingIn } from './ChatListItem';
import { listHeight, rowPlace, rowsToRender, useRowWindow, type RowLayout } from './rowWindow';

/** A row's height and the space between rows: every row of the list has the same. */
const ROW_HEIGHT = 64;
const ROW_GAP = 2;
/** Eight rows beyond either edge, so a fast scroll never shows a gap; the range moves by four. */
const LAYOUT: RowLayout = { pitch: ROW_HEIGHT + ROW_GAP, overscan: 8, step: 4 };
/** How long a row of a chat that left the list stays while it fades out (`animate-fade-out`). */
const FADE_OUT_MS = 160;

export interface ChatRowsProps {
  chats: readonly ChatSummary[];
  /** The element that scrolls the list. */
  scroller: RefObject<HTMLElement | null>;
}

interface PlacedChat {
  chat: ChatSummary;
  index: number;
}

export function ChatRows({ chats, scroller }: ChatRowsProps) {
  const list = useRef<HTMLUListElement>(null);
  const activeChatId = useUi((state) => state.activeChatId);
  const meId = useSession((state) => state.me?.id ?? null);
  const now = useNow();
  const presence = useRealtime((state) => state.presence);
  const typing = useRealtime((state) => state.typing);
  const range = useRowWindow(scroller, list, chats.length, LAYOUT);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const focused = focusedId === null ? -1 : chats.findIndex((chat) => chat.id === focusedId);
  // The focused row and its neighbours stay rendered, so the arrow keys always find the next row.
  const kept = focused < 0 ? [] : [focused - 1, focused, focused + 1];
  const shown = rowsToRender(range, kept, chats.length).map((index) => ({
    chat: chats[index]!,
    index,
  }));

  const listed = useMemo(() => new Set(chats.map((chat) => chat.id)), [chats]);
  // Chats listed at the last render: a row of one of them comes into the view without fading in.
  const known = useRef<ReadonlySet<string>>(listed);
  useEffect(() => {
    known.current = listed;
  }, [listed]);
  const leaving = useLeavingRows(shown, listed);

  /** Moves the focus to the next or previous row, staying put at the ends. */
  const onKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    if (focused < 0) return;
    event.preventDefault();
    const next =
      event.key === 'ArrowDown'
        ? Math.min(focused + 1, chats.length - 1)
        : Math.max(focused - 1, 0);
    event.currentTarget
      .querySelector<HTMLElement>(`[data-row-index="${next}"] [data-chat-row]`)
      ?.focus();
  };
  const onFocus = (event: FocusEvent<HTMLUListElement>) => {
    const row = event.target.closest<HTMLElement>('[data-chat-id]');
    setFocusedId(event.target.hasAttribute('data-chat-row') ? (row?.dataset.chatId ?? null) : null);
  };
  const onBlur = (event: FocusEvent<HTMLUListElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget)) setFocusedId(null);
  };

  return (
    <ChatContextMenu chats={chats} now={now}>
      <ul
        ref={list}
        aria-label="Список чатов"
        className="relative"
        style={{ height: listHeight(chats.length, LAYOUT.pitch, ROW_HEIGHT) }}
        onKeyDown={onKeyDown}
        onFocus={onFocus}
        onBlur={onBlur}
      >
        {shown.map(({ chat, index }) => (
          <ChatRow
            key={chat.id}
            chat={chat}
            index={index}
            count={chats.length}
            fadeIn={!known.current.has(chat.id)}
            active={chat.id === activeChatId}
            meId={meId}
            now={now}
            typing={typingIn(typing, chat.id, meId)}
            online={peerOnline(presence, chat)}
          />
        ))}
        {leaving.map(({ chat, index }) => (
          <ChatRow
            key={chat.id}
            chat={chat}
            index={index}
            count={chats.length}
            fadeIn={false}
            leaving
            active={false}
            meId={meId}
            now={now}
            typing={false}
            online={false}
          />
        ))}
      </ul>
    </ChatContextMenu>
  );
}

/**
 * The rows rendered at the last render whose chats have left the list since: each stays at its
 * last place for as long as it fades out. Rows that only left the rendered range go at once.
 */
function useLeavingRows(
  shown: readonly PlacedChat[],
  listed: ReadonlySet<string>,
): readonly PlacedChat[] {
  const [leaving, setLeaving] = useState<readonly PlacedChat[]>([]);
  const last = useRef(shown);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  // Before the paint: the row of a chat that just left never disappears for a frame.
  useLayoutEffect(() => {
    const gone = last.current.filter((row) => !listed.has(row.chat.id));
    last.current = shown;
    if (gone.length === 0) return;
    const ids = new Set(gone.map((row) => row.chat.id));
    setLeaving((current) => [...current.filter((row) => !ids.has(row.chat.id)), ...gone]);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setLeaving((current) => current.filter((row) => !gone.includes(row)));
    }, FADE_OUT_MS);
    timers.current.add(timer);
  });
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
    };
  }, []);
  // A chat back in the list (an undone archiving, say) has its live row again.
  return leaving.filter((row) => !listed.has(row.chat.id));
}

const openChat = (chatId: string) => useUi.getState().openChat(chatId);

interface ChatRowProps {
  chat: ChatSummary;
  index: number;
  count: number;
  fadeIn: boolean;
  /** The chat left the list: the row's last look fades out and takes no input. */
  leaving?: boolean;
  active: boolean;
  meId: string | null;
  now: number;
  typing: boolean;
  online: boolean;
}

/** One row at its place. Memoised: a scroll adds and drops rows without re-rendering the rest. */
const ChatRow = memo(function ChatRow({
  chat,
  index,
  count,
  fadeIn,
  leaving = false,
  active,
  meId,
  now,
  typing,
  online,
}: ChatRowProps) {
  // Whether the row fades in is settled when it mounts: a later render does not cut the fade.
  const [fading] = useState(fadeIn);
  // A leaving row is out of the list for everyone: no place in it, no focus, no pointer.
  const marks = leaving
    ? { 'aria-hidden': true, inert: true }
    : {
        'data-chat-id': chat.id,
        'data-row-index': index,
        'aria-setsize': count,
        'aria-posinset': index + 1,
      };
  return (
    <li
      {...marks}
      className={cn(
        'absolute inset-x-0 top-0',
        leaving
          ? 'pointer-events-none animate-fade-out'
          : cn('transition-transform duration-200 ease-out', fading && 'animate-fade-in'),
      )}
      style={rowPlace(index, LAYOUT.pitch, ROW_HEIGHT)}
    >
      <ChatListItem
        chat={chat}
        meId={meId}
        active={active}
        now={now}
        typing={typing}
        online={online}
        onOpen={openChat}
      />
    </li>
  );
});
