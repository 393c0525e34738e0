// The chat list column: header, search, filters, the connection strip, and one scrolling area
// with the chats, the public channels found and the messages found.
import { MessageSquarePlus, Archive, PanelLeftClose, Search } from 'lucide-react';
import { useEffect, useMemo, useRef, type KeyboardEvent, type RefObject } from 'react';
import { useChats, useMediaQuery, WIDE_QUERY } from '../../hooks';
import { cn } from '../../lib/format';
import { services } from '../../lib/services';
import { useSettings, useUi } from '../../stores';
import { Button, EmptyState, IconButton, Input, LogoMark, Segmented, Skeleton } from '../../ui';
import { ChannelSearchResults } from './ChannelSearchResults';
import { ChatRows } from './ChatRows';
import { FILTERS, filterChats } from './chatList';
import { CollapsedSidebar } from './CollapsedSidebar';
import { ConnectionStrip } from './ConnectionStrip';
import { ColumnActions } from './IncognitoButton';
import { MessageSearchResults } from './MessageSearchResults';
import { searchKeyHint } from './searchKeyHint';

export interface SidebarProps {
  className?: string;
  /** Allows the 76 px rail (the two-column layouts). */
  collapsible?: boolean;
}

const PLACEHOLDER_ROWS = 8;

export function Sidebar({ className, collapsible = false }: SidebarProps) {
  const collapsed = useSettings((state) => state.sidebarCollapsed);
  if (collapsible && collapsed) return <CollapsedSidebar className={className} />;
  return <FullSidebar className={className} collapsible={collapsible} />;
}

function FullSidebar({ className, collapsible }: { className?: string; collapsible: boolean }) {
  const searchField = useRef<HTMLInputElement>(null);
  const scrollArea = useRef<HTMLDivElement>(null);
  const search = useUi((state) => state.search);
  const filter = useUi((state) => state.filter);
  const wide = useMediaQuery(WIDE_QUERY);
  const keyHint = useMemo(() => searchKeyHint(services().platform.os, navigator.userAgent), []);

  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      const withModifier = (event.ctrlKey || event.metaKey) && !event.altKey;
      if (withModifier && (event.key === 'k' || event.key === 'K' || event.code === 'KeyK')) {
        event.preventDefault();
        searchField.current?.focus();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Escape') return;
    // The field takes the key: the shell's Escape (closing the info panel) does not follow.
    event.preventDefault();
    event.stopPropagation();
    useUi.getState().setSearch('');
  };

  return (
    <section aria-label="Чаты" className={cn('flex min-h-0 flex-col', className)}>
      <header
        data-drag-region
        className="titlebar-inset flex h-16 shrink-0 items-center gap-1 pr-2 pl-4"
      >
        <LogoMark size={28} />
        <h2 className="ml-1.5 min-w-0 flex-1 truncate text-[19px] font-bold tracking-[-0.02em]">
          Чаты
        </h2>
        <ColumnActions />
        {collapsible && (
          <IconButton
            label="Свернуть панель"
            onClick={() => useSettings.getState().set('sidebarCollapsed', true)}
          >
            <PanelLeftClose />
          </IconButton>
        )}
      </header>
      <div className="flex shrink-0 flex-col gap-2.5 px-3 pb-2.5">
        <Input
          ref={searchField}
          type="search"
          value={search}
          onChange={(event) => useUi.getState().setSearch(event.target.value)}
          onKeyDown={onSearchKey}
          placeholder="Поиск"
          aria-label="Поиск"
          leading={<Search aria-hidden />}
          trailing={
            wide ? (
              <kbd className="rounded-md border border-border px-1.5 py-0.5 font-sans text-[11px] whitespace-nowrap text-fg-subtle">
                {keyHint}
              </kbd>
            ) : undefined
          }
          autoComplete="off"
          spellCheck={false}
        />
        <Segmented
          label="Фильтр чатов"
          size="sm"
          className="w-full [&>button]:px-1.5"
          value={filter}
          onChange={(value) => useUi.getState().setFilter(value)}
          options={FILTERS}
        />
      </div>
      <ConnectionStrip />
      {/* Scrolled on a layer of its own: a scroll moves the painted rows instead of painting
          and layerizing the column again each frame. */}
      <div ref={scrollArea} className="min-h-0 flex-1 overflow-y-auto px-2 pb-3 will-change-scroll">
        <ChatList search={search} scroller={scrollArea} />
        <ChannelSearchResults search={search} />
        <MessageSearchResults search={search} />
      </div>
    </section>
  );
}

function ChatList({
  search,
  scroller,
}: {
  search: string;
  scroller: RefObject<HTMLElement | null>;
}) {
  const { data: chats, isPending } = useChats();
  const filter = useUi((state) => state.filter);
  const listed = useMemo(() => filterChats(chats ?? [], filter, search), [chats, filter, search]);

  if (isPending) {
    return (
      <ul aria-label="Список чатов" aria-busy="true" className="flex flex-col">
        {Array.from({ length: PLACEHOLDER_ROWS }, (_, n) => (
          <li key={n} className="flex items-center gap-3 px-2.5 py-2">
            <Skeleton circle className="size-12" />
            <span className="flex flex-1 flex-col gap-2">
              <Skeleton className="h-3.5 w-2/5" />
              <Skeleton className="h-3 w-4/5" />
            </span>
          </li>
        ))}
      </ul>
    );
  }
  if (listed.length === 0) {
    if (search.trim() !== '') return null;
    return filter === 'archived' ? (
      <EmptyState icon={<Archive />} title="Архив пуст" />
    ) : (
      <EmptyState
        icon={<MessageSquarePlus />}
        title="Пока нет чатов"
        text="Найдите друзей по имени пользователя или номеру телефона"
        action={
          <Button variant="secondary" onClick={() => useUi.getState().openNewChat('direct')}>
            Начать новый чат
          </Button>
        }
      />
    );
  }
  return <ChatRows chats={listed} scroller={scroller} />;
}
