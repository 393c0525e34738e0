// The chat list both pages show: a thousand chats of every kind, with previews of every sort
// (texts of both sides, photos, voice notes, system lines, sealed messages), pins, unread counts
// up to "999+", read marks and mutes, in the order the server answers them.
import type { Attachment, ChatSummary, Message } from '@kelo/shared';
import { MUTE_FOREVER, sortChats } from '../../../web/src/lib/cache';
import { chat, chatId, message, ME_ID, msgId } from '../../../web/src/testing/chatFixtures';

export const CHAT_COUNT = 1000;
const PINNED = 10;

const NAMES = [
  'Алина Смирнова',
  'Борис Орлов',
  'Вера Ковалёва',
  'Глеб Морозов',
  'Дарья Лебедева',
  'Егор Соколов',
  'Жанна Павлова',
  'Захар Волков',
  'Ирина Зайцева',
  'Кирилл Новиков',
];
const GROUPS = ['Команда', 'Проект', 'Семья', 'Дача', 'Книжный клуб', 'Бег по утрам'];
const CHANNELS = ['Новости', 'Заметки', 'Объявления', 'Дайджест'];
const TEXTS = [
  'Хорошо, договорились',
  'Посмотри, пожалуйста, последнюю версию документа, там поправлены сроки и бюджет',
  'Созвонимся завтра в десять?',
  'Спасибо!',
  'Я уже на месте, жду у входа',
  'Отправил файлы на почту, проверь, всё ли дошло',
];

const MINUTE = 60_000;

/** The other person of chat `n` when it is direct, and the sender of what it receives. */
const peerOf = (n: number) => `0191f3a2-7c1e-7a10-8b2c-${String(n).padStart(12, '0')}`;

function attachment(n: number, kind: Attachment['kind']): Attachment {
  return {
    id: msgId(500_000 + n),
    fileName: kind === 'image' ? `photo-${n}.jpg` : `note-${n}.ogg`,
    mime: kind === 'image' ? 'image/jpeg' : 'audio/ogg',
    size: 100_000 + n,
    width: kind === 'image' ? 1280 : null,
    height: kind === 'image' ? 960 : null,
    encrypted: false,
    kind,
    durationMs: kind === 'voice' ? 7_000 : null,
    waveform: null,
  };
}

/** The last message of chat `n`: its sort follows `n`, its time lies `n` × 37 minutes back. */
function lastMessage(n: number, title: string, now: number, sealed: boolean): Message {
  const fields: Partial<Message> = {
    chatId: chatId(n),
    senderId: n % 4 === 0 ? ME_ID : peerOf(n),
    body: TEXTS[n % TEXTS.length]!,
    createdAt: new Date(now - n * 37 * MINUTE).toISOString(),
  };
  if (sealed) return message(n, { ...fields, kind: 'encrypted', body: 'c2VhbGVk' });
  if (n % 9 === 0)
    return message(n, { ...fields, kind: 'media', attachments: [attachment(n, 'image')] });
  if (n % 17 === 0)
    return message(n, { ...fields, kind: 'media', attachments: [attachment(n, 'voice')] });
  if (n % 23 === 0) {
    return message(n, {
      ...fields,
      kind: 'system',
      body: JSON.stringify({ action: 'group_created', title }),
    });
  }
  return message(n, fields);
}

function summary(n: number, now: number): ChatSummary {
  const kind = n % 5 === 0 ? 'channel' : n % 5 < 3 ? 'direct' : 'group';
  // Four digits make every title unique and none a prefix of another.
  const number = String(n).padStart(4, '0');
  const names = kind === 'direct' ? NAMES : kind === 'group' ? GROUPS : CHANNELS;
  const title = `${names[n % names.length]!} ${number}`;
  const sealed = kind === 'direct' && n % 7 === 0;
  const unreadCount = n % 3 !== 0 ? 0 : n % 4 === 0 ? 1500 : (n % 37) + 1;
  const last = lastMessage(n, title, now, sealed);
  return chat(n, {
    type: kind,
    title,
    isE2ee: sealed,
    peer:
      kind === 'direct'
        ? {
            id: peerOf(n),
            username: `user_${number}`,
            displayName: title,
            avatarUrl: null,
            bio: null,
            lastSeenAt: null,
            deleted: false,
          }
        : null,
    memberCount: kind === 'direct' ? 2 : 3 + (n % 200),
    role: kind === 'channel' ? 'owner' : 'member',
    pinnedAt: n <= PINNED ? new Date(now - n * MINUTE).toISOString() : null,
    mutedUntil: n % 13 === 0 ? MUTE_FOREVER : null,
    markedUnread: unreadCount === 0 && n % 11 === 0,
    lastMessage: last,
    lastMessageAt: last.createdAt,
    unreadCount,
  });
}

/** The chats in the order the server lists them (pinned first, then by the last message). */
export function benchChats(now = Date.now()): ChatSummary[] {
  return sortChats(Array.from({ length: CHAT_COUNT }, (_, i) => summary(i + 1, now)));
}

/** Chats that a new message moves to the top: old ones near the bottom, none pinned. */
export function movedChatNumbers(count: number): number[] {
  return Array.from({ length: count }, (_, k) => CHAT_COUNT - 17 * k);
}

export const PINNED_COUNT = PINNED;

/** A message newer than every last message of the list, arriving in chat `n`. */
export function arrivingMessage(n: number, k: number): Message {
  return message(100_000 + k, {
    chatId: chatId(n),
    senderId: peerOf(n),
    body: 'Новое сообщение только что',
    createdAt: new Date().toISOString(),
  });
}
