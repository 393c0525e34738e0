// The history, newest at the bottom: it runs bottom-up (a column-reverse scroller, position 0 at
// the bottom), so pages added at the top never move what is on screen. Only the rows in or near
// the view are rendered (useBottomWindow); a jump brings its target into the rendered rows.
import type { Message } from '@kelo/shared';
import { ArrowDown, Lock, MessageCircle } from 'lucide-react';
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
} from 'react';
import { useMessages, useReceipts } from '../../hooks';
import { cn, formatDayLabel } from '../../lib/format';
import { humanError } from '../../lib/humanError';
import { useOutbox } from '../../lib/outbox';
import { describeSystemMessage, type NameLookup } from '../../lib/systemMessage';
import { toast, useUi } from '../../stores';
import { CountBadge, EmptyState, Skeleton, Spinner } from '../../ui';
import { MessageBubble } from './MessageBubble';
import { deleteMessage, retrySend, toggleReaction } from './messageActions';
import { DayPill, SystemPill } from './Pills';
import {
  bubbleLayout,
  buildRows,
  placeRows,
  type BubbleLayout,
  type ChatTraits,
  type ListRow,
} from './rows';
import { useBottomWindow } from './useBottomWindow';

export const PREFETCH_MARGIN_PX = 400;
export const AT_BOTTOM_PX = 80;
export const JUMP_PAGES_MAX = 20;
export const HIGHLIGHT_MS = 1400;
export const NOT_FOUND_TEXT = 'Сообщение не найдено в истории';

const PLACEHOLDER_WIDTHS = ['60%', '40%', '72%', '30%', '55%'];

/** Flashes a message and brings it to the middle of the view. */
export function highlight(element: HTMLElement): void {
  element.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
  element.animate?.(
    [{ backgroundColor: 'rgb(115 87 246 / 0.18)' }, { backgroundColor: 'transparent' }],
    { duration: HIGHLIGHT_MS, easing: 'ease-out' },
  );
}

interface RowActions {
  reply: (message: Message) => void;
  edit: (message: Message) => void;
  forward: (message: Message) => void;
  jump: (messageId: string) => void;
}

interface RowViewProps {
  row: ListRow;
  startsDay: boolean;
  layout: BubbleLayout | null;
  systemText: string | null;
  meId: string | null;
  actions: RowActions;
  measure: (key: string, element: HTMLElement | null) => void;
}

function sameLayout(a: BubbleLayout | null, b: BubbleLayout | null): boolean {
  if (a === null || b === null) return a === b;
  const keys = Object.keys(a) as (keyof BubbleLayout)[];
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

const RowView = memo(
  function RowView({ row, startsDay, layout, systemText, meId, actions, measure }: RowViewProps) {
    const { message } = row;
    const key = row.key;
    const ref = useCallback(
      (element: HTMLDivElement | null) => measure(key, element),
      [measure, key],
    );
    return (
      <div ref={ref}>
        {startsDay && <DayPill label={formatDayLabel(message.createdAt)} />}
        {systemText !== null || layout === null ? (
          <div id={`msg-${message.id}`}>
            <SystemPill text={systemText ?? ''} />
          </div>
        ) : (
          <MessageBubble
            message={message}
            meId={meId}
            {...layout}
            onReply={() => actions.reply(message)}
            onEdit={() => actions.edit(message)}
            onDelete={() => void deleteMessage(message, row.outbox)}
            onForward={() => actions.forward(message)}
            onReact={(emoji, on) => void toggleReaction(message, emoji, on)}
            {...(row.delivery === 'failed' ? { onRetry: () => retrySend(row.key) } : {})}
            onJump={actions.jump}
          />
        )}
      </div>
    );
  },
  (a, b) =>
    a.row.message === b.row.message &&
    a.row.delivery === b.row.delivery &&
    a.startsDay === b.startsDay &&
    a.systemText === b.systemText &&
    a.meId === b.meId &&
    a.actions === b.actions &&
    a.measure === b.measure &&
    sameLayout(a.layout, b.layout),
);

export interface MessageListProps {
  chatId: string;
  traits: ChatTraits;
  encrypted: boolean;
  unreadCount: number;
  typing: boolean;
  name: NameLookup;
  onForward: (message: Message) => void;
}

export function MessageList({
  chatId,
  traits,
  encrypted,
  unreadCount,
  typing,
  name,
  onForward,
}: MessageListProps) {
  const history = useMessages(chatId);
  const { data, error, hasNextPage, isFetchingNextPage, fetchNextPage } = history;
  const { data: receipts } = useReceipts(chatId);
  const outbox = useOutbox((state) => state.items);
  const scroller = useRef<HTMLDivElement>(null);
  const [atBottom, setAtBottom] = useState(true);

  const rows = useMemo(
    () =>
      buildRows({
        chatId,
        meId: traits.meId,
        outbox,
        pages: data?.pages.map((page) => page.items) ?? [],
        receipts,
      }),
    [chatId, traits.meId, outbox, data, receipts],
  );
  const placed = useMemo(() => {
    const places = placeRows(rows);
    return rows.map((row, index) => {
      const place = places[index] ?? { startsDay: false, joinsOlder: false, joinsNewer: false };
      const system = row.message.kind === 'system';
      return {
        row,
        startsDay: place.startsDay,
        systemText: system ? describeSystemMessage(row.message, name) : null,
        layout: system ? null : bubbleLayout(row, place, traits),
      };
    });
  }, [rows, traits, name]);

  const keys = useMemo(() => rows.map((row) => row.key), [rows]);
  // A row being jumped to, and the focused row with its neighbours, stay rendered wherever the
  // view stands.
  const [target, setTarget] = useState<string | null>(null);
  const [focused, setFocused] = useState<string | null>(null);
  const kept = useMemo(() => {
    const at = focused === null ? -1 : keys.indexOf(focused);
    const near = at < 0 ? [] : [keys[at - 1], focused, keys[at + 1]];
    return [...near, target].filter((key): key is string => typeof key === 'string');
  }, [keys, focused, target]);
  const rowWindow = useBottomWindow(scroller, keys, kept);

  const actions = useMemo<RowActions>(
    () => ({
      reply: (message) => useUi.getState().setReplyTo(chatId, message),
      edit: (message) => useUi.getState().setEditing(chatId, message),
      forward: onForward,
      // A reply quote: only a loaded message is found (the target effect drops any other).
      jump: (messageId) => setTarget(messageId),
    }),
    [chatId, onForward],
  );

  // The target is rendered in its estimated place: brought to the middle at once, kept there
  // while the rows around it are measured, then highlighted.
  useLayoutEffect(() => {
    if (target === null) return;
    const element = rowWindow.element(target);
    if (!element) {
      if (!keys.includes(target)) setTarget(null);
      return;
    }
    element.scrollIntoView?.({ block: 'center' });
    rowWindow.anchorTo(target);
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        const settled = rowWindow.element(target);
        if (settled) highlight(settled);
        setTarget(null);
      });
    });
    return () => cancelAnimationFrame(frame);
    // Runs once per target; the rows it needs are rendered with it.
  }, [target]);

  // Older pages load while the top of the history is within the margin; checked on every
  // scroll and again after every page, so a short history keeps filling the view.
  const prefetch = useCallback(() => {
    const element = scroller.current;
    if (!element || !hasNextPage || isFetchingNextPage) return;
    const fromTop = element.scrollHeight - element.clientHeight + element.scrollTop;
    if (fromTop < PREFETCH_MARGIN_PX) void fetchNextPage({ cancelRefetch: false });
  }, [hasNextPage, isFetchingNextPage, fetchNextPage]);

  useEffect(prefetch, [prefetch, data]);

  const onScroll = () => {
    const element = scroller.current;
    if (!element) return;
    rowWindow.onScroll();
    setAtBottom(-element.scrollTop < AT_BOTTOM_PX);
    prefetch();
  };

  const onFocus = (event: FocusEvent<HTMLElement>) => {
    const row = event.target.closest<HTMLElement>('[data-row-key]');
    setFocused(row?.dataset.rowKey ?? null);
  };
  const onBlur = (event: FocusEvent<HTMLElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget)) setFocused(null);
  };

  const newestKey = rows[0]?.key;
  useEffect(() => {
    if (atBottom) scroller.current?.scrollTo?.({ top: 0 });
    // Only a new newest row moves the view, not a change of position.
  }, [newestKey]);

  // A jump target: found among the loaded rows, else up to 20 more pages are asked for.
  const jump = useUi((state) => (state.jump?.chatId === chatId ? state.jump : null));
  // Pages asked for the current target, counted afresh for every new one; `askedAt` (the loaded
  // page count at the last request) keeps a re-run before the request shows from counting twice.
  const jumpRun = useRef<{ target: typeof jump; pages: number; askedAt: number }>({
    target: null,
    pages: 0,
    askedAt: -1,
  });
  useEffect(() => {
    if (!jump || !data) return;
    if (jumpRun.current.target !== jump) jumpRun.current = { target: jump, pages: 0, askedAt: -1 };
    const run = jumpRun.current;
    if (keys.includes(jump.messageId)) {
      useUi.getState().clearJump();
      setTarget(jump.messageId);
    } else if (hasNextPage) {
      const loaded = data.pages.length;
      if (!isFetchingNextPage && run.pages < JUMP_PAGES_MAX && run.askedAt !== loaded) {
        run.pages += 1;
        run.askedAt = loaded;
        void fetchNextPage({ cancelRefetch: false });
      }
    } else {
      useUi.getState().clearJump();
      toast(NOT_FOUND_TEXT, 'info');
    }
  }, [jump, data, keys, hasNextPage, isFetchingNextPage, fetchNextPage]);

  const toBottom = () => {
    rowWindow.release();
    scroller.current?.scrollTo({ top: 0, behavior: 'smooth' });
  };

  let body;
  if (error && !data) {
    body = (
      <p className="m-auto max-w-sm px-6 text-center text-sm text-fg-muted">{humanError(error)}</p>
    );
  } else if (!data) {
    body = (
      <div className="flex flex-col gap-3 px-5 py-4" aria-hidden>
        {PLACEHOLDER_WIDTHS.map((width, index) => (
          <div key={width} className={cn('flex', index % 2 === 1 && 'justify-end')}>
            <div style={{ width }}>
              <Skeleton className="h-11 w-full rounded-[18px]" />
            </div>
          </div>
        ))}
      </div>
    );
  } else if (rows.length === 0) {
    body = (
      <EmptyState
        className="m-auto"
        icon={encrypted ? <Lock /> : <MessageCircle />}
        title="Сообщений пока нет"
        text={
          encrypted
            ? 'Сообщения в этом чате защищены сквозным шифрованием'
            : 'Напишите первое сообщение 👋'
        }
      />
    );
  }

  const { indices, gaps, edge, observe } = rowWindow;
  return (
    <div className="relative min-h-0 flex-1">
      <div
        ref={scroller}
        role="log"
        aria-live="polite"
        aria-label="Сообщения"
        onScroll={onScroll}
        onFocus={onFocus}
        onBlur={onBlur}
        className="flex h-full flex-col-reverse overflow-x-hidden overflow-y-auto overscroll-contain pt-2 pb-1 [overflow-anchor:none]"
      >
        {body ?? (
          <>
            {typing && <TypingBubble />}
            <div ref={edge} className="shrink-0" style={{ height: gaps.before[0] ?? 0 }} />
            {/* One flat list of keyed rows and gaps: a row keeps its element as the window moves. */}
            {indices.flatMap((index, at) => {
              const entry = placed[index]!;
              const gap = at === 0 ? 0 : (gaps.before[at] ?? 0);
              const row = (
                <RowView
                  key={entry.row.key}
                  {...entry}
                  meId={traits.meId}
                  actions={actions}
                  measure={observe}
                />
              );
              if (gap <= 0) return [row];
              const space = (
                <div key={`gap-${entry.row.key}`} className="shrink-0" style={{ height: gap }} />
              );
              return [space, row];
            })}
            <div className="shrink-0" style={{ height: gaps.after }} />
            <div className="flex h-10 shrink-0 items-center justify-center" data-history-top>
              {isFetchingNextPage && <Spinner />}
            </div>
          </>
        )}
      </div>
      {!atBottom && (
        <button
          type="button"
          aria-label="К последним сообщениям"
          onClick={toBottom}
          className="focus-ring absolute right-4 bottom-4 flex size-11 items-center justify-center rounded-full border border-border bg-glass-strong text-fg shadow-lift transition-transform hover:scale-105"
        >
          <ArrowDown className="size-5" />
          {unreadCount > 0 && (
            <CountBadge count={unreadCount} className="absolute -top-2 left-1/2 -translate-x-1/2" />
          )}
        </button>
      )}
    </div>
  );
}

function TypingBubble() {
  return (
    <div className="flex px-3 pb-2 sm:px-5" aria-hidden>
      <div className="flex h-9 items-center gap-1 rounded-[18px] rounded-bl-[6px] bg-bubble-in px-3.5 shadow-bubble">
        {[0, 160, 320].map((delay) => (
          <span
            key={delay}
            className="size-1.5 animate-pulse rounded-full bg-fg-muted"
            style={{ animationDelay: `${delay}ms` }}
          />
        ))}
      </div>
    </div>
  );
}
