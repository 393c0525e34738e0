// Messages found by the search text: the server's search and the device's opened copies.
import { useQuery } from '@tanstack/react-query';
import { Lock } from 'lucide-react';
import { useMemo } from 'react';
import { useChats, useDebounced } from '../../hooks';
import { formatChatTime } from '../../lib/format';
import { services } from '../../lib/services';
import { useUi } from '../../stores';
import { Spinner } from '../../ui';
import { SectionTitle } from './ChannelSearchResults';
import { messageQuery } from './chatList';
import { mergeHits, snippet, type SearchHit } from './messageSearch';

export const messageSearchKey = (q: string) => ['search', 'messages', q] as const;
export const localSearchKey = (q: string) => ['search', 'local', q] as const;

export function MessageSearchResults({ search }: { search: string }) {
  const q = messageQuery(useDebounced(search, 300));
  const { data: chats } = useChats();
  const server = useQuery({
    queryKey: messageSearchKey(q ?? ''),
    queryFn: async () => (await services().api.search(q ?? '')).messages,
    enabled: q !== null,
  });
  const local = useQuery({
    queryKey: localSearchKey(q ?? ''),
    queryFn: () => services().e2ee.searchLocal(q ?? ''),
    enabled: q !== null,
  });
  const hits = useMemo(
    () => mergeHits(server.data ?? [], local.data ?? [], chats ?? []),
    [server.data, local.data, chats],
  );
  if (q === null) return null;
  const searching = server.isPending && server.fetchStatus !== 'idle';
  return (
    <section aria-label="Найденные сообщения" className="pt-3">
      <SectionTitle>Сообщения</SectionTitle>
      {hits.length === 0 ? (
        searching ? (
          <div className="flex justify-center py-6">
            <Spinner />
          </div>
        ) : (
          <p className="px-3 py-4 text-center text-sm text-fg-muted">Ничего не найдено</p>
        )
      ) : (
        <ul className="flex flex-col gap-0.5">
          {hits.map((hit) => (
            <li key={hit.id}>
              <HitRow hit={hit} query={q} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function HitRow({ hit, query }: { hit: SearchHit; query: string }) {
  const { before, match, after } = snippet(hit.body, query);
  return (
    <button
      type="button"
      onClick={() => useUi.getState().jumpTo(hit.chatId, hit.id)}
      className="flex w-full flex-col gap-0.5 rounded-[14px] px-3 py-2 text-left transition-colors focus-ring hover:bg-surface-2"
    >
      <span className="flex items-center gap-1.5 [&_svg]:size-3.5 [&_svg]:shrink-0">
        {hit.encrypted && <Lock aria-label="Сквозное шифрование" className="text-success" />}
        <span className="min-w-0 truncate text-sm font-semibold">{hit.chatTitle || 'Чат'}</span>
        <span className="ml-auto shrink-0 text-xs text-fg-subtle tabular-nums">
          {formatChatTime(hit.createdAt)}
        </span>
      </span>
      <span className="line-clamp-2 text-sm break-words text-fg-muted">
        {before}
        {match && <mark className="rounded-[3px] bg-accent-soft px-px text-fg">{match}</mark>}
        {after}
      </span>
    </button>
  );
}
