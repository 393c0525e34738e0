import type { ChatDetails } from '@kelo/shared';
import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { chat, chatId, ME_ID, PEER_ID, publicUser } from '../testing/chatFixtures';
import { keys } from './cache';
import { createChatMembers } from './chatMembers';

const GROUP = chatId(1);
const DIRECT = chatId(2);
const VERA = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a0c1';

const details = (id: string, userIds: string[]): ChatDetails => ({
  ...chat(1, { id }),
  description: null,
  members: userIds.map((userId) => ({
    user: publicUser(userId, userId),
    role: 'member',
    joinedAt: '2025-12-01T00:00:00.000Z',
  })),
  inviteLink: null,
  signMessages: false,
  reactionsEnabled: true,
});

/** A cache and a server whose answer for the group the test sets. */
function scene() {
  const queryClient = new QueryClient();
  const server = { group: details(GROUP, [ME_ID, PEER_ID]), fetched: [] as string[] };
  const members = createChatMembers({
    queryClient,
    api: {
      chats: {
        get: (id) => {
          server.fetched.push(id);
          return Promise.resolve(server.group);
        },
      },
    },
  });
  return { queryClient, server, members };
}

describe('chat members', () => {
  it("takes a direct chat's peer from the chat list without asking", async () => {
    const { queryClient, server, members } = scene();
    const direct = chat(2, { id: DIRECT, type: 'direct', peer: publicUser(PEER_ID, 'Борис') });
    queryClient.setQueryData(keys.chats, { chats: [direct] });
    expect(await members(DIRECT)).toEqual([PEER_ID]);
    expect(server.fetched).toEqual([]);
  });

  it("takes a group's members from its details: fetched once, again after an invalidation", async () => {
    const { queryClient, server, members } = scene();
    expect(await members(GROUP)).toEqual([ME_ID, PEER_ID]);
    expect(await members(GROUP)).toEqual([ME_ID, PEER_ID]);
    expect(server.fetched).toEqual([GROUP]);

    server.group = details(GROUP, [ME_ID, PEER_ID, VERA]);
    await queryClient.invalidateQueries({ queryKey: keys.chat(GROUP) });
    expect(await members(GROUP)).toEqual([ME_ID, PEER_ID, VERA]);
  });
});
