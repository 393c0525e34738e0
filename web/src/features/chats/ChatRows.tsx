// The rows of the chat list: only those in or near the view are rendered, each at its place in a
// list as tall as all of them. Rows fade in when chats join the list, fade out when they leave it
// and glide when the order changes; a row that only scrolls into view does not fade in (one that
// scrolls out fades beyond the overscan, out of sight).
import type { ChatSummary } from '@kelo/shared';
import { AnimatePresence, motion } from 'motion/react';
import {
  memo,
  useEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type RefObject,
} from 'react';
import { useNow } from '../../hooks';
import { useSession, useUi } from '../../stores';
import { ChatContextMenu } from './ChatContextMenu';
import { ChatListItem } from './ChatListItem';
import { rowsToRender, useRowWindow } from './rowWindow';

/** A row's height and the space between rows: every row of the list has the same. */
const ROW_HEIGHT = 64;
const ROW_GAP = 2;
const ROW_PITCH = ROW_HEIGHT + ROW_GAP;
/** Rows rendered beyond either edge of the view, so a fast scroll never shows a gap. */
const OVERSCAN = 8;

const FADE = { duration: 0.18 };

export interface ChatRowsProps {
  chats: readonly ChatSummary[];
  /** The element that scrolls the list. */
  scroller: RefObject<HTMLElement | null>;
}

export function ChatRows({ chats, scroller }: ChatRowsProps) {
  const list = useRef<HTMLUListElement>(null);
  const activeChatId = useUi((state) => state.activeChatId);
  const meId = useSession((state) => state.me?.id ?? null);
  const now = useNow();
  const range = useRowWindow(scroller, list, ROW_PITCH, chats.length, OVERSCAN);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const focused = focusedId === null ? -1 : chats.findIndex((chat) => chat.id === focusedId);
  // The focused row and its neighbours stay rendered, so the arrow keys always find the next row.
  const kept = focused < 0 ? [] : [focused - 1, focused, focused + 1];
  const rows = rowsToRender(range, kept, chats.length);

  const listed = useMemo(() => new Set(chats.map((chat) => chat.id)), [chats]);
  // Chats listed at the last render: a row of one of them comes into the view without fading in.
  const known = useRef<ReadonlySet<string>>(listed);
  useEffect(() => {
    known.current = listed;
  }, [listed]);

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
    <ul
      ref={list}
      aria-label="Список чатов"
      className="relative"
      style={{ height: chats.length * ROW_PITCH - ROW_GAP }}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      <AnimatePresence initial={false} presenceAffectsLayout={false}>
        {rows.map((index) => {
          const chat = chats[index]!;
          return (
            <ChatRow
              key={chat.id}
              chat={chat}
              index={index}
              count={chats.length}
              fadeIn={!known.current.has(chat.id)}
              active={chat.id === activeChatId}
              meId={meId}
              now={now}
            />
          );
        })}
      </AnimatePresence>
    </ul>
  );
}

const openChat = (chatId: string) => useUi.getState().openChat(chatId);
const FADED = { opacity: 0 };
const SHOWN = { opacity: 1 };

interface ChatRowProps {
  chat: ChatSummary;
  index: number;
  count: number;
  fadeIn: boolean;
  active: boolean;
  meId: string | null;
  now: number;
}

/** One row at its place. Memoised: a scroll adds and drops rows without re-rendering the rest. */
const ChatRow = memo(function ChatRow({
  chat,
  index,
  count,
  fadeIn,
  active,
  meId,
  now,
}: ChatRowProps) {
  return (
    <motion.li
      data-chat-id={chat.id}
      data-row-index={index}
      aria-setsize={count}
      aria-posinset={index + 1}
      className="absolute inset-x-0"
      style={{ top: index * ROW_PITCH, height: ROW_HEIGHT }}
      layout="position"
      initial={fadeIn ? FADED : false}
      animate={SHOWN}
      exit={FADED}
      transition={FADE}
    >
      <ChatContextMenu chat={chat} now={now}>
        <ChatListItem chat={chat} meId={meId} active={active} now={now} onOpen={openChat} />
      </ChatContextMenu>
    </motion.li>
  );
});
