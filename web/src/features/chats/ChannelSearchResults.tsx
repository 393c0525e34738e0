// Public channels found by the search text.
import type { ChatPreview } from '@kelo/shared';
import { useQuery } from '@tanstack/react-query';
import { Megaphone } from 'lucide-react';
import { useDebounced } from '../../hooks';
import { plural } from '../../lib/format';
import { services } from '../../lib/services';
import { useUi } from '../../stores';
import { Avatar } from '../../ui';
import { channelQuery } from './chatList';

export const channelSearchKey = (q: string) => ['search', 'channels', q] as const;

function openChannel(channel: ChatPreview): void {
  const ui = useUi.getState();
  if (channel.isMember) ui.openChat(channel.id);
  else if (channel.username) ui.openPreview({ kind: 'username', value: channel.username });
}

export function ChannelSearchResults({ search }: { search: string }) {
  const q = channelQuery(useDebounced(search, 300));
  const { data } = useQuery({
    queryKey: channelSearchKey(q ?? ''),
    queryFn: async () => (await services().api.channels.search(q ?? '')).channels,
    enabled: q !== null,
  });
  // A failed search shows nothing, like one that found nothing.
  if (q === null || !data || data.length === 0) return null;
  return (
    <section aria-label="Публичные каналы" className="pt-3">
      <SectionTitle>Каналы</SectionTitle>
      <ul className="flex flex-col gap-0.5">
        {data.map((channel) => (
          <li key={channel.id}>
            <button
              type="button"
              onClick={() => openChannel(channel)}
              className="flex w-full items-center gap-3 rounded-[14px] px-2.5 py-2 text-left transition-colors focus-ring hover:bg-surface-2"
            >
              <Avatar id={channel.id} name={channel.title} src={channel.avatarUrl} size="md" />
              <span className="min-w-0 flex-1">
                <span className="flex items-center gap-1.5 [&_svg]:size-3.5 [&_svg]:shrink-0 [&_svg]:text-fg-muted">
                  <Megaphone aria-label="Канал" />
                  <span className="truncate text-[15px] font-semibold">{channel.title}</span>
                </span>
                <span className="block truncate text-sm text-fg-muted">
                  @{channel.username ?? ''} · {channel.memberCount}{' '}
                  {plural(channel.memberCount, 'подписчик', 'подписчика', 'подписчиков')}
                </span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function SectionTitle({ children }: { children: string }) {
  return (
    <h3 className="px-3 pt-1 pb-1.5 text-xs font-semibold tracking-wide text-fg-subtle uppercase">
      {children}
    </h3>
  );
}
