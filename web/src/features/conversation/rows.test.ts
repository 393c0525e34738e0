import type { Message, Receipt } from '@kelo/shared';
import { describe, expect, it } from 'vitest';
import type { OutboxItem } from '../../lib/outbox';
import { chatId, ME_ID, message, msgId, PEER_ID } from '../../testing/chatFixtures';
import { bubbleLayout, buildRows, placeRows, type ChatTraits, type ListRow } from './rows';

const CHAT = chatId(1);
const OTHER = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a002';

/** Local wall-clock times, so day breaks fall at the machine's midnight. */
const at = (hour: number, minute: number, second = 0, day = 15) =>
  new Date(2026, 0, day, hour, minute, second).toISOString();

const row = (n: number, fields: Partial<Message>): ListRow => ({
  key: msgId(n),
  message: message(n, fields),
  outbox: false,
});

function item(n: number, fields: Partial<OutboxItem> = {}): OutboxItem {
  return {
    clientMsgId: message(n).clientMsgId,
    chatId: CHAT,
    body: `unsent ${n}`,
    createdAt: at(12, n),
    status: 'pending',
    ...fields,
  };
}

describe('rows of the list', () => {
  it('puts the chat’s unsent messages first, newest first, and hides their server copies', () => {
    const echoed = item(3);
    const rows = buildRows({
      chatId: CHAT,
      meId: ME_ID,
      outbox: [item(2, { status: 'failed' }), echoed, item(4, { chatId: chatId(9) })],
      // The server's copy of item 3 came back while the outbox still holds it.
      pages: [[message(5, { clientMsgId: echoed.clientMsgId, senderId: ME_ID }), message(1)]],
      receipts: [],
    });
    expect(rows.map((r) => [r.key, r.message.body, r.delivery, r.outbox])).toEqual([
      [echoed.clientMsgId, 'unsent 3', 'pending', true],
      [item(2).clientMsgId, 'unsent 2', 'failed', true],
      [msgId(1), 'message 1', undefined, false],
    ]);
    expect(rows[0]?.message).toMatchObject({ senderId: ME_ID, kind: 'text', replyTo: null });
  });

  it.each([
    ['a peer read past it', { lastDeliveredId: msgId(5), lastReadId: msgId(5) }, 'read'],
    ['a peer got it', { lastDeliveredId: msgId(2), lastReadId: msgId(1) }, 'delivered'],
    ['marks stop before it', { lastDeliveredId: msgId(1), lastReadId: null }, 'sent'],
  ] as const)('an own message is %s', (_name, marks, state) => {
    const receipts: Receipt[] = [
      { userId: OTHER, ...marks },
      // The own marks never count.
      { userId: ME_ID, lastDeliveredId: msgId(9), lastReadId: msgId(9) },
    ];
    const [own] = buildRows({
      chatId: CHAT,
      meId: ME_ID,
      outbox: [],
      pages: [[message(2, { senderId: ME_ID })]],
      receipts,
    });
    expect(own?.delivery).toBe(state);
  });
});

describe('placing rows', () => {
  // Newest first, as the list holds them.
  it.each([
    ['4:59 apart join', [at(12, 4, 59), at(12, 0)], [true, true], [false, false]],
    ['5:00 apart do not', [at(12, 5), at(12, 0)], [false, false], [false, false]],
    ['across midnight they do not', [at(0, 1, 0, 16), at(23, 59)], [false, false], [true, false]],
  ])('two messages of one sender %s', (_name, times, [newerJoins, olderJoins], [newerStarts]) => {
    const rows = times.map((createdAt, n) => row(n, { createdAt, senderId: PEER_ID }));
    const [newer, older] = placeRows(rows);
    expect([newer?.joinsOlder, older?.joinsNewer]).toEqual([newerJoins, olderJoins]);
    expect([newer?.startsDay, older?.startsDay]).toEqual([newerStarts, true]);
  });

  it('a system message between two of one sender breaks the run on both sides', () => {
    const rows = [
      row(3, { createdAt: at(12, 2) }),
      row(2, { createdAt: at(12, 1), kind: 'system', body: '{}' }),
      row(1, { createdAt: at(12, 0) }),
    ];
    const [newest, , oldest] = placeRows(rows);
    expect(newest?.joinsOlder).toBe(false);
    expect(oldest?.joinsNewer).toBe(false);
  });

  it('different senders never join', () => {
    const rows = [
      row(2, { createdAt: at(12, 1) }),
      row(1, { createdAt: at(12, 0), senderId: ME_ID }),
    ];
    expect(placeRows(rows).map((p) => [p.joinsOlder, p.joinsNewer])).toEqual([
      [false, false],
      [false, false],
    ]);
  });
});

describe('bubble layout', () => {
  const traits = (fields: Partial<ChatTraits>): ChatTraits => ({
    meId: ME_ID,
    channel: false,
    group: false,
    role: 'member',
    title: 'News',
    signMessages: false,
    reactionsEnabled: true,
    name: (id) => (id === ME_ID ? 'Me' : id === PEER_ID ? 'Peer' : 'Участник'),
    ...fields,
  });
  const alone = { startsDay: true, joinsOlder: false, joinsNewer: false };
  const middle = { startsDay: false, joinsOlder: true, joinsNewer: true };

  it('an own channel post stands left with the channel’s title, no marks, signed when asked', () => {
    const own: ListRow = { ...row(1, { senderId: ME_ID }), delivery: 'read' };
    const layout = bubbleLayout(
      own,
      alone,
      traits({ channel: true, role: 'owner', signMessages: true }),
    );
    expect(layout.status).toBeUndefined();
    expect(layout).toMatchObject({
      mine: false,
      senderName: 'News',
      showName: true,
      canEdit: true,
      canReply: true,
      canDelete: true,
      signature: 'Me',
    });
  });

  it.each([
    ['pending', 'pending'],
    ['failed', 'failed'],
    ['sent', undefined],
    ['delivered', undefined],
    ['read', undefined],
  ] as const)('an admin’s %s channel post shows the mark %s', (delivery, status) => {
    const own: ListRow = { ...row(1, { senderId: ME_ID }), delivery, outbox: status !== undefined };
    const layout = bubbleLayout(own, alone, traits({ channel: true, role: 'admin' }));
    expect(layout.status).toBe(status);
    expect(layout.mine).toBe(false);
  });

  it.each([
    [
      'a subscriber in a channel',
      { channel: true, role: 'member' },
      PEER_ID,
      { canDelete: false, canEdit: false, canReply: false, signature: null },
    ],
    [
      'a group admin on another’s message',
      { group: true, role: 'admin' },
      PEER_ID,
      { canDelete: true },
    ],
    ['a group member on another’s message', { group: true }, PEER_ID, { canDelete: false }],
    ['the sender in a direct chat', {}, ME_ID, { canDelete: true, mine: true }],
  ] as const)('rights of %s', (_name, fields, senderId, expected) => {
    const layout = bubbleLayout(row(1, { senderId }), alone, traits(fields));
    expect(layout).toMatchObject(expected);
    // Outside channels the bubble's own rules (mine may edit, all may reply) stand.
    if (!('channel' in fields))
      expect([layout.canEdit, layout.canReply]).toEqual([undefined, undefined]);
  });

  it('in a group a run shows its name at the oldest and its avatar and tail at the newest', () => {
    const group = traits({ group: true });
    const incoming = row(1, { senderId: PEER_ID });
    expect(bubbleLayout(incoming, middle, group)).toMatchObject({
      showName: false,
      showAvatar: false,
      avatarSlot: true,
      tail: false,
    });
    expect(bubbleLayout(incoming, alone, group)).toMatchObject({
      showName: true,
      showAvatar: true,
      tail: true,
      senderName: 'Peer',
    });
    const answer = row(2, {
      senderId: ME_ID,
      replyTo: { id: msgId(1), senderId: PEER_ID, body: 'q', kind: 'text', deleted: false },
    });
    expect(bubbleLayout(answer, alone, group)).toMatchObject({
      mine: true,
      avatarSlot: false,
      replyName: 'Peer',
    });
  });
});
