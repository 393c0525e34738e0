// What both pages show: a group of 500 members and 300 photos in its media history, as the server
// answers them, and the one small picture every thumbnail's file holds.
import type { ChatDetails, ChatMember, Message } from '@kelo/shared';
import {
  attachment,
  chat,
  message,
  ME_ID,
  publicUser,
} from '../../../web/src/testing/chatFixtures';

export const MEMBER_COUNT = 500;
export const PHOTO_COUNT = 300;
/** The media history's page, as the panel asks for it. */
export const PAGE_SIZE = 30;
export const GROUP = chat(1, { title: 'Жильцы дома 5', memberCount: MEMBER_COUNT, role: 'owner' });

const NAMES = ['Анна', 'Борис', 'Вера', 'Глеб', 'Дарья', 'Егор', 'Жанна', 'Захар', 'Ирина'];
const SURNAMES = ['Петрова', 'Смирнов', 'Иванова', 'Кузнецов', 'Соколова', 'Попов', 'Лебедева'];

const memberId = (n: number) => `0191f3a2-7c1e-7a10-8f00-${String(n).padStart(12, '0')}`;

function member(n: number): ChatMember {
  const role: ChatMember['role'] = n === 0 ? 'owner' : n <= 5 ? 'admin' : 'member';
  const name = `${NAMES[n % NAMES.length]} ${SURNAMES[n % SURNAMES.length]} ${n}`;
  const user = publicUser(n === 0 ? ME_ID : memberId(n), name, {
    // Two in three have a user name, shown under the name.
    username: n % 3 === 0 ? null : `member_${n}`,
  });
  return { user, role, joinedAt: GROUP.createdAt };
}

export function groupDetails(): ChatDetails {
  return {
    ...GROUP,
    description: 'Общий чат жильцов: объявления, счётчики, лифт.',
    members: Array.from({ length: MEMBER_COUNT }, (_, n) => member(n)),
    inviteLink: 'http://127.0.0.1:9/join/AbCdEf1234567890',
    signMessages: false,
    reactionsEnabled: true,
  };
}

/** Photo n (300 is the newest): one picture per message. */
function photoMessage(n: number) {
  return message(n, {
    chatId: GROUP.id,
    body: null,
    kind: 'media',
    attachments: [
      attachment(n, {
        fileName: `IMG_${n}.png`,
        mime: 'image/png',
        kind: 'image',
        width: THUMBNAIL_SIZE,
        height: THUMBNAIL_SIZE,
      }),
    ],
  });
}

/** The media page before the cursor `before` (a message id), newest first. */
export function mediaPage(before: string | null): { items: Message[]; nextCursor: string | null } {
  const top = before === null ? PHOTO_COUNT : Number(before.slice(-12)) - 1;
  const items = [];
  for (let n = top; n > Math.max(0, top - PAGE_SIZE); n -= 1) items.push(photoMessage(n));
  return { items, nextCursor: top - PAGE_SIZE > 0 ? (items.at(-1)?.id ?? null) : null };
}

export const photoIds = () => Array.from({ length: PHOTO_COUNT }, (_, k) => attachment(k + 1).id);

export const THUMBNAIL_SIZE = 96;

/** A small PNG, drawn once before anything is timed. */
export async function thumbnailBytes(): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(THUMBNAIL_SIZE, THUMBNAIL_SIZE);
  const context = canvas.getContext('2d')!;
  const gradient = context.createLinearGradient(0, 0, THUMBNAIL_SIZE, THUMBNAIL_SIZE);
  gradient.addColorStop(0, '#7c6cf2');
  gradient.addColorStop(1, '#f29b4b');
  context.fillStyle = gradient;
  context.fillRect(0, 0, THUMBNAIL_SIZE, THUMBNAIL_SIZE);
  const blob = await canvas.convertToBlob({ type: 'image/png' });
  return new Uint8Array(await blob.arrayBuffer());
}
