// What the preview of a chat not joined yet shows: its line, its button and its posts.
import type { ChatPreview, Message } from '@kelo/shared';
import { plural } from '../../lib/format';
import { memberCountLine } from '../info/infoRules';

/** "@news_room · 12 подписчиков", or the count alone without a link name. */
export function previewLine(preview: Pick<ChatPreview, 'type' | 'username' | 'memberCount'>) {
  const count = memberCountLine(preview.type, preview.memberCount);
  return preview.username ? `@${preview.username} · ${count}` : count;
}

export function joinLabel(preview: Pick<ChatPreview, 'type' | 'isMember'>): string {
  if (preview.isMember) return 'Открыть';
  return preview.type === 'channel' ? 'Подписаться' : 'Вступить в группу';
}

export function joinedToast(type: ChatPreview['type']): string {
  return type === 'channel' ? 'Вы подписались на канал' : 'Вы вступили в группу';
}

/** Posts worth a card: no system messages, nothing without a body or files. */
export function shownPosts(posts: readonly Message[]): Message[] {
  return posts.filter(
    (post) => post.kind !== 'system' && ((post.body ?? '') !== '' || post.attachments.length > 0),
  );
}

/** "📎 3 вложения". */
export function attachmentsLine(count: number): string {
  return `📎 ${count} ${plural(count, 'вложение', 'вложения', 'вложений')}`;
}
