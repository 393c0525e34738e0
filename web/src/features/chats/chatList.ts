// The chat list's rules: which chats a filter and a search show, and what a row previews.
import type { ChatSummary, Message } from '@kelo/shared';
import { describeSystemMessage } from '../../lib/systemMessage';
import type { ChatFilter } from '../../stores';

export const FILTERS: readonly { value: ChatFilter; label: string }[] = [
  { value: 'all', label: 'Все' },
  { value: 'direct', label: 'Личные' },
  { value: 'group', label: 'Группы' },
  { value: 'channel', label: 'Каналы' },
  { value: 'archived', label: 'Архив' },
];

export const KIND_LABEL: Readonly<Record<string, string>> = {
  image: 'Фото',
  video: 'Видео',
  voice: 'Голосовое сообщение',
  video_note: 'Видеосообщение',
  file: 'Файл',
};

export const DELETED_ACCOUNT = 'Удалённый аккаунт';

const kindLabel = (kind: string) => (Object.hasOwn(KIND_LABEL, kind) ? KIND_LABEL[kind] : 'Файл');

const withoutAt = (text: string) => (text.startsWith('@') ? text.slice(1) : text);

type Listable = Pick<ChatSummary, 'type' | 'title' | 'archivedAt'> & {
  peer: Pick<NonNullable<ChatSummary['peer']>, 'username'> | null;
};

/** The chats a filter and a search text show, in the order given (the cache's order). */
export function filterChats<C extends Listable>(
  chats: readonly C[],
  filter: ChatFilter,
  search: string,
): C[] {
  const text = search.trim().toLowerCase();
  const name = withoutAt(text);
  return chats.filter((chat) => {
    if ((filter === 'archived') !== (chat.archivedAt !== null)) return false;
    if (filter !== 'all' && filter !== 'archived' && chat.type !== filter) return false;
    if (text === '') return true;
    if (chat.title.toLowerCase().includes(text)) return true;
    const username = chat.peer?.username;
    return typeof username === 'string' && username.toLowerCase().includes(name);
  });
}

/** The one-line preview of a chat's last message. */
export function previewText(
  message: Pick<Message, 'kind' | 'body' | 'senderId' | 'deletedAt' | 'attachments'> | null,
  meId: string | null,
): string {
  if (message === null) return 'Нет сообщений';
  if (message.deletedAt !== null) return 'Сообщение удалено';
  if (message.kind === 'system') return describeSystemMessage(message, () => 'Участник');
  const prefix = meId !== null && message.senderId === meId ? 'Вы: ' : '';
  const first = message.attachments[0];
  const word = first ? kindLabel(first.kind) : null;
  if (message.kind === 'encrypted') {
    return prefix + (message.body ? message.body : (word ?? 'Зашифрованное сообщение'));
  }
  if (message.kind === 'media' && word !== null) return prefix + word;
  return prefix + (message.body ?? '');
}

/** The channel search's query, or null while it should not run. */
export function channelQuery(search: string): string | null {
  const q = search.trim();
  return withoutAt(q).length >= 2 ? q : null;
}

/** The message search's query, or null while it should not run. */
export function messageQuery(search: string): string | null {
  const q = search.trim();
  return q.length >= 2 ? q : null;
}
