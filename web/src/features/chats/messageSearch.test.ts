import { describe, expect, it } from 'vitest';
import { chat, chatId, message, msgId } from '../../testing/chatFixtures';
import { mergeHits, snippet } from './messageSearch';

describe('mergeHits', () => {
  const at = (s: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, s)).toISOString();
  const server = [
    { message: message(1, { body: 'plan A', createdAt: at(1) }), chatTitle: 'Team' },
    { message: message(3, { body: null, createdAt: at(3) }), chatTitle: 'Team' },
  ];
  const local = [
    { id: msgId(1), chatId: chatId(2), body: 'plan A opened', createdAt: at(1) },
    { id: msgId(2), chatId: chatId(2), body: 'plan B', createdAt: at(2) },
    { id: msgId(4), chatId: chatId(9), body: 'plan of a chat we left', createdAt: at(4) },
  ];

  it('puts local hits of listed chats over server hits, newest first', () => {
    const hits = mergeHits(server, local, [chat(2, { title: 'Sealed' })]);
    expect(hits.map((hit) => [hit.id, hit.chatTitle, hit.body, hit.encrypted])).toEqual([
      [msgId(3), 'Team', '', false],
      [msgId(2), 'Sealed', 'plan B', true],
      [msgId(1), 'Sealed', 'plan A opened', true],
    ]);
  });
});

describe('snippet', () => {
  const lead = 'x'.repeat(40);
  it.each([
    ['a match near the start', 'say Hello there', 'hello', ['say ', 'Hello', ' there']],
    ['a match exactly 32 in', `${'y'.repeat(32)}plan`, 'plan', [`${'y'.repeat(32)}`, 'plan', '']],
    ['a match further in', `${lead}PLAN b`, 'plan', [`…${'x'.repeat(32)}`, 'PLAN', ' b']],
    ['no match', 'nothing here', 'plan', ['nothing here', '', '']],
  ])('%s', (_case, body, query, [before, match, after]) => {
    expect(snippet(body, query)).toEqual({ before, match, after });
  });
});
