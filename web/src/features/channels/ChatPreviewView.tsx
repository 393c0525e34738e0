// A channel or group seen before joining, from a link or the channel search; it joins from here.
import type { ChatPreview, Message } from '@kelo/shared';
import { useQuery } from '@tanstack/react-query';
import { ChevronLeft, Link2Off, Megaphone, Users } from 'lucide-react';
import { useState } from 'react';
import { keys } from '../../lib/cache';
import { formatDayLabel } from '../../lib/format';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { toast, useUi, type ChatPreviewRef } from '../../stores';
import { Avatar, Button, EmptyState, IconButton, Spinner } from '../../ui';
import { attachmentsLine, joinedToast, joinLabel, previewLine, shownPosts } from './previewRules';

export interface ChatPreviewViewProps {
  preview: ChatPreviewRef;
}

function loadPreview({ kind, value }: ChatPreviewRef): Promise<ChatPreview> {
  const { api } = services();
  return kind === 'invite' ? api.invites.preview(value) : api.channels.byUsername(value);
}

export function ChatPreviewView({ preview }: ChatPreviewViewProps) {
  const query = useQuery({
    queryKey: ['preview', preview.kind, preview.value],
    queryFn: () => loadPreview(preview),
    retry: false,
  });
  const chat = query.data;
  return (
    <section
      aria-label={chat?.title ?? 'Предпросмотр'}
      data-shell="chat-preview"
      data-preview-kind={preview.kind}
      data-preview-value={preview.value}
      className="flex h-full flex-col"
    >
      <header
        data-drag-region
        className="glass relative z-10 flex h-16 shrink-0 items-center gap-2 border-b border-border px-2 sm:px-4"
      >
        <IconButton label="Закрыть" onClick={() => useUi.getState().closePreview()}>
          <ChevronLeft />
        </IconButton>
        <h2 className="truncate text-[15px] leading-5 font-semibold">
          {query.isPending ? 'Загрузка…' : (chat?.title ?? '')}
        </h2>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {query.isPending ? (
          <div className="flex h-full items-center justify-center">
            <Spinner size={28} />
          </div>
        ) : !chat ? (
          <EmptyState
            className="h-full"
            icon={<Link2Off />}
            title="Ссылка не работает"
            text={query.error ? humanError(query.error) : 'Канал не найден или ссылка устарела'}
          />
        ) : (
          <PreviewBody chat={chat} preview={preview} />
        )}
      </div>
    </section>
  );
}

function PreviewBody({ chat, preview }: { chat: ChatPreview; preview: ChatPreviewRef }) {
  const [busy, setBusy] = useState(false);
  const posts = shownPosts(chat.posts);

  const act = async () => {
    if (chat.isMember) {
      useUi.getState().openChat(chat.id);
      return;
    }
    setBusy(true);
    try {
      const { api, queryClient } = services();
      const joined =
        preview.kind === 'invite'
          ? await api.invites.join(preview.value)
          : await api.chats.join(chat.id);
      // The opened chat must already be in the list; previews seen before now say "not joined".
      await queryClient.refetchQueries({ queryKey: keys.chats });
      queryClient.removeQueries({ queryKey: ['preview'] });
      useUi.getState().openChat(joined.id);
      toast(joinedToast(chat.type), 'success');
    } catch (failure) {
      toast(humanError(failure), 'error');
      setBusy(false);
    }
  };

  return (
    <div className="mx-auto flex w-full max-w-[560px] flex-col gap-5 px-4 py-8">
      <div className="flex flex-col items-center text-center">
        <Avatar id={chat.id} name={chat.title} src={chat.avatarUrl} size="xl" />
        <h3 className="mt-3 flex items-center gap-1.5 text-[19px] leading-6 font-semibold [&_svg]:size-[18px] [&_svg]:text-fg-muted">
          {chat.type === 'channel' ? (
            <Megaphone role="img" aria-label="Канал" />
          ) : (
            <Users role="img" aria-label="Группа" />
          )}
          <span data-selectable>{chat.title}</span>
        </h3>
        <p className="mt-1 text-[13px] leading-[18px] text-fg-muted">{previewLine(chat)}</p>
        {chat.description && (
          <p data-selectable className="mt-3 text-sm leading-5 whitespace-pre-line">
            {chat.description}
          </p>
        )}
        <Button className="mt-5" loading={busy} onClick={() => void act()}>
          {joinLabel(chat)}
        </Button>
      </div>
      {posts.length > 0 && (
        <ul className="flex flex-col gap-2.5">
          {posts.map((post) => (
            <li key={post.id}>
              <PostCard post={post} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function PostCard({ post }: { post: Message }) {
  return (
    <article className="rounded-2xl border border-border bg-surface px-4 py-3">
      {post.body && (
        <p data-selectable className="text-[15px] leading-[1.45] break-words whitespace-pre-wrap">
          {post.body}
        </p>
      )}
      {post.attachments.length > 0 && (
        <p className="mt-1 text-[13px] text-fg-muted">{attachmentsLine(post.attachments.length)}</p>
      )}
      <p className="mt-1.5 text-[12px] leading-4 text-fg-subtle">
        {formatDayLabel(post.createdAt)}
      </p>
    </article>
  );
}
