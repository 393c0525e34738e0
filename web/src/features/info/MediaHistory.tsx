// A chat's photos and videos, files, voice notes and video notes, newest first, page by page.
// Each page's messages are opened before they are kept, so sealed files find their secrets.
import type { MediaTab, Message } from '@kelo/shared';
import { useInfiniteQuery } from '@tanstack/react-query';
import { CirclePlay, FileText, Images, Mic, Play } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { keys, type HistoryPage } from '../../lib/cache';
import { cn, formatDayLabel, sameDay } from '../../lib/format';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { Button, Dialog, Segmented, Spinner } from '../../ui';
import { MessageAttachments } from '../conversation/attachments/MessageAttachments';
import { MessageBoundary } from '../conversation/MessageBoundary';
import {
  isVideo,
  resolveAttachment,
  sourceOf,
  type ResolvedAttachment,
} from '../conversation/attachments/resolve';
import { useSource } from '../conversation/attachments/useSource';

export const MEDIA_PAGE_SIZE = 30;

export const TABS: readonly { tab: MediaTab; label: string; empty: string; icon: ReactNode }[] = [
  { tab: 'media', label: 'Медиа', empty: 'Фото и видео появятся здесь', icon: <Images /> },
  { tab: 'file', label: 'Файлы', empty: 'Документов пока нет', icon: <FileText /> },
  { tab: 'voice', label: 'Голосовые', empty: 'Голосовых сообщений пока нет', icon: <Mic /> },
  { tab: 'video_note', label: 'Кружки', empty: 'Видеосообщений пока нет', icon: <CirclePlay /> },
];

const OPTIONS = TABS.map(({ tab, label }) => ({ value: tab, label }));

/** One page of the chat's media of `tab`, its messages opened. */
export async function fetchMediaPage(
  chatId: string,
  tab: MediaTab,
  before: string | null,
): Promise<HistoryPage> {
  const { api, e2ee } = services();
  const page = await api.chats.media(chatId, {
    tab,
    limit: MEDIA_PAGE_SIZE,
    ...(before === null ? {} : { before }),
  });
  return { items: await e2ee.openAll(page.items), nextCursor: page.nextCursor };
}

/**
 * The thumbnails of the media tab: pictures and videos of the messages, in their order. Keyed by
 * message and attachment, as a forwarded file appears once in each message carrying it.
 */
export function mediaThumbnails(
  messages: readonly Message[],
): { key: string; item: ResolvedAttachment }[] {
  const e2ee = services().e2ee;
  return messages.flatMap((message) =>
    message.attachments
      .map((attachment) => ({
        key: `${message.id}:${attachment.id}`,
        item: resolveAttachment(attachment, (id) => e2ee.fileSecret(message.id, id)),
      }))
      .filter(({ item }) => item.kind === 'image' || item.kind === 'video'),
  );
}

/** A picture or video in the viewer, with the width its thumbnail had on screen. */
interface Viewing {
  url: string;
  video: boolean;
  previewWidth: number;
}

export interface MediaHistoryProps {
  chatId: string;
}

export function MediaHistory({ chatId }: MediaHistoryProps) {
  const [tab, setTab] = useState<MediaTab>('media');
  const [viewing, setViewing] = useState<Viewing | null>(null);
  const query = useInfiniteQuery({
    queryKey: keys.media(chatId, tab),
    queryFn: ({ pageParam }) => fetchMediaPage(chatId, tab, pageParam),
    initialPageParam: null as string | null,
    getNextPageParam: (last: HistoryPage) => last.nextCursor,
  });
  const messages = query.data?.pages.flatMap((page) => page.items) ?? [];
  const current = TABS.find((entry) => entry.tab === tab) ?? TABS[0]!;

  let body: ReactNode;
  if (query.isPending) {
    body = (
      <div className="flex justify-center py-8">
        <Spinner size={22} />
      </div>
    );
  } else if (query.error && !query.data) {
    body = (
      <div role="alert" className="flex flex-col items-center gap-3 py-8 text-center">
        <p className="text-sm text-fg-muted">{humanError(query.error)}</p>
        <Button variant="secondary" size="sm" onClick={() => void query.refetch()}>
          Повторить
        </Button>
      </div>
    );
  } else if (messages.length === 0) {
    body = (
      <div className="flex flex-col items-center gap-2 py-8 text-center text-sm text-fg-muted">
        <span className="flex size-12 items-center justify-center rounded-[16px] bg-accent-soft text-accent [&_svg]:size-6">
          {current.icon}
        </span>
        {current.empty}
      </div>
    );
  } else if (tab === 'media') {
    body = (
      <div data-media-grid className="grid grid-cols-3 gap-1">
        {mediaThumbnails(messages).map(({ key, item }) => (
          // One tile that cannot render leaves the rest of the grid.
          <MessageBoundary
            key={key}
            resetKey={item.secret ?? item.attachment}
            className="flex aspect-square items-center justify-center rounded-[8px] bg-surface-2 p-1 text-center"
          >
            <Thumbnail item={item} onOpen={setViewing} />
          </MessageBoundary>
        ))}
      </div>
    );
  } else {
    body = (
      <ul className="flex flex-col gap-3">
        {messages.map((message, index) => (
          <li
            key={message.id}
            data-media-entry
            className={cn('flex flex-col gap-1', tab === 'video_note' && 'items-center')}
          >
            {/* One day label heads each day's run of entries. */}
            {(index === 0 || !sameDay(messages[index - 1]!.createdAt, message.createdAt)) && (
              <span data-day-label className="text-[12px] leading-4 font-medium text-fg-subtle">
                {formatDayLabel(message.createdAt)}
              </span>
            )}
            <MessageAttachments
              messageId={message.id}
              attachments={message.attachments}
              mine={false}
            />
          </li>
        ))}
      </ul>
    );
  }

  return (
    <section aria-label="Медиа и файлы" className="flex flex-col gap-3">
      <h3 className="px-1 text-[15px] leading-5 font-semibold tracking-[-0.01em] text-fg">
        Медиа и файлы
      </h3>
      <Segmented
        label="Тип вложений"
        size="sm"
        value={tab}
        onChange={setTab}
        options={OPTIONS}
        className="w-full"
      />
      {body}
      {query.hasNextPage && (
        <Button
          variant="secondary"
          size="sm"
          loading={query.isFetchingNextPage}
          onClick={() => {
            if (!query.isFetchingNextPage) void query.fetchNextPage();
          }}
        >
          Показать ещё
        </Button>
      )}
      <Dialog
        open={viewing !== null}
        onOpenChange={(open) => !open && setViewing(null)}
        title={viewing?.video ? 'Видео' : 'Фото'}
        wide
      >
        {viewing &&
          (viewing.video ? (
            <video
              src={viewing.url}
              controls
              autoPlay
              playsInline
              className="mx-auto max-h-[70vh] max-w-full"
            />
          ) : (
            // Never smaller than its thumbnail, else its own size, within the dialog.
            <img
              src={viewing.url}
              alt=""
              style={{ minWidth: `min(${viewing.previewWidth}px, 100%)` }}
              className="mx-auto max-h-[70vh] max-w-full object-contain"
            />
          ))}
      </Dialog>
    </section>
  );
}

function Thumbnail({
  item,
  onOpen,
}: {
  item: ResolvedAttachment;
  onOpen: (viewing: Viewing) => void;
}) {
  const video = isVideo(item);
  // A sealed file without its secret could never open: it keeps its placeholder.
  const { url } = useSource(sourceOf(item), item.readable);
  return (
    <button
      type="button"
      aria-label={video ? 'Открыть видео' : 'Открыть фото'}
      onClick={(event) => {
        if (url) onOpen({ url, video, previewWidth: event.currentTarget.offsetWidth });
      }}
      className="focus-ring relative aspect-square overflow-hidden rounded-[8px] bg-surface-2"
    >
      {url &&
        (video ? (
          <video src={url} muted preload="metadata" className="size-full object-cover" />
        ) : (
          <img src={url} alt="" className="size-full object-cover" />
        ))}
      {video && (
        <span className="absolute inset-0 flex items-center justify-center">
          <span className="flex size-8 items-center justify-center rounded-full bg-black/50 text-white">
            <Play aria-hidden fill="currentColor" className="size-4 translate-x-px" />
          </span>
        </span>
      )}
    </button>
  );
}
