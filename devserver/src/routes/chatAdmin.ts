import type { ChatSummary } from '@kelo/shared';
import {
  addMembersBodySchema,
  chatDetailsSchema,
  chatPreviewSchema,
  chatSummarySchema,
  inviteLinkResponseSchema,
  updateChatBodySchema,
  updateMemberBodySchema,
} from '@kelo/shared';

import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import type { ChatRecord } from '../state/chats.js';
import { newInviteToken } from '../state/chats.js';
import { memberChat, requestOrigin, roleOf, toDetails, toPreview, toSummary } from './chatViews.js';
import { checkChannelUsername } from './newChats.js';
import { storedMessage } from './storedMessage.js';

const forbidden = (message: string) => new HttpError(403, 'forbidden', message);

const manages = (chat: ChatRecord, userId: string) => roleOf(chat, userId) !== 'member';

/** A chat the user manages (owner or admin); groups and channels only. */
function managedChat(dev: DevContext, userId: string, chatId: string): ChatRecord {
  const chat = memberChat(dev, userId, chatId);
  if (chat.type === 'direct') throw forbidden('a direct chat has no settings or members');
  if (!manages(chat, userId)) throw forbidden('only the owner and admins manage this chat');
  return chat;
}

/** Every member refetches the chat. */
function tellUpdated(dev: DevContext, chat: ChatRecord): void {
  for (const memberId of chat.memberIds) {
    dev.realtime.sendToUser(memberId, { type: 'chat.updated', chatId: chat.id });
  }
}

/** A group's member events are told in its history; a channel's are not. */
function announce(dev: DevContext, chat: ChatRecord, actorId: string, payload: object): void {
  if (chat.type !== 'group') return;
  const message = storedMessage(dev, chat.id, actorId, 'system', JSON.stringify(payload));
  dev.state.chats.addMessage(message);
  for (const memberId of chat.memberIds) {
    dev.realtime.sendToUser(memberId, { type: 'message.new', message });
  }
}

function addMember(dev: DevContext, chat: ChatRecord, userId: string): void {
  if (chat.memberIds.includes(userId)) return;
  chat.memberIds.push(userId);
  chat.joinedAt[userId] = dev.clock.now();
}

/**
 * Takes `userId` out of the chat. An owner who goes hands the chat on: a channel to its oldest
 * admin, a group to its oldest admin or else its oldest member; a channel with no admin left,
 * or a group with nobody left, goes with its messages.
 */
function removeMember(dev: DevContext, chat: ChatRecord, userId: string): void {
  const wasOwner = roleOf(chat, userId) === 'owner';
  chat.memberIds = chat.memberIds.filter((id) => id !== userId);
  chat.adminIds = chat.adminIds.filter((id) => id !== userId);
  delete chat.joinedAt[userId];
  dev.realtime.sendToUser(userId, { type: 'chat.removed', chatId: chat.id });
  if (!wasOwner) return;
  const heir =
    chat.memberIds.find((id) => chat.adminIds.includes(id)) ??
    (chat.type === 'group' ? chat.memberIds[0] : undefined);
  if (heir === undefined) {
    for (const memberId of chat.memberIds) {
      dev.realtime.sendToUser(memberId, { type: 'chat.removed', chatId: chat.id });
    }
    dev.state.chats.remove(chat.id);
    return;
  }
  makeOwner(chat, heir);
}

/** The first member owns the chat; a former owner stays as an admin. */
function makeOwner(chat: ChatRecord, userId: string): void {
  const formerOwner = chat.memberIds[0];
  chat.memberIds = [userId, ...chat.memberIds.filter((id) => id !== userId)];
  chat.adminIds = chat.adminIds.filter((id) => id !== userId);
  if (formerOwner !== undefined && formerOwner !== userId && chat.memberIds.includes(formerOwner)) {
    chat.adminIds.push(formerOwner);
  }
}

/** Joins a chat from outside; joining twice changes nothing. */
function join(dev: DevContext, chat: ChatRecord, userId: string): ChatSummary {
  if (!chat.memberIds.includes(userId)) {
    addMember(dev, chat, userId);
    announce(dev, chat, userId, { action: 'member_joined', userId });
    tellUpdated(dev, chat);
  }
  return toSummary(dev, chat, userId);
}

function inviteChat(dev: DevContext, token: string): ChatRecord {
  const chat = dev.state.chats.findByInviteToken(token);
  if (!chat) throw notFound('this invitation does not work');
  return chat;
}

/** Settings, invitation links, members and joining of groups and channels. */
export function chatAdminRoutes(dev: DevContext): Route[] {
  const { chats, users } = dev.state;

  return [
    defineRoute({
      method: 'PATCH',
      path: '/v1/chats/{id}',
      auth: true,
      body: updateChatBodySchema,
      answer: chatDetailsSchema,
      handle: ({ auth, params, body, req }) => {
        const chat = managedChat(dev, auth.user.id, params.id ?? '');
        const channelOnly = ['username', 'isPublic', 'signMessages'] as const;
        if (chat.type !== 'channel' && channelOnly.some((key) => body[key] !== undefined)) {
          throw new HttpError(400, 'bad_request', 'only a channel has a link name or signatures');
        }
        const isPublic = body.username === null ? false : (body.isPublic ?? chat.isPublic);
        const username = isPublic ? (body.username ?? chat.username) : null;
        if (isPublic && username === null) {
          throw new HttpError(400, 'validation_failed', 'a public channel needs a link name', {
            details: [{ path: 'username', message: 'public_channel_needs_username' }],
          });
        }
        if (username !== null && username.toLowerCase() !== chat.username?.toLowerCase()) {
          checkChannelUsername(dev, username);
        }
        const retitled = body.title !== undefined && body.title !== chat.title;
        Object.assign(chat, {
          ...(body.title === undefined ? {} : { title: body.title }),
          ...(body.description === undefined ? {} : { description: body.description || null }),
          ...(body.avatarUrl === undefined ? {} : { avatarUrl: body.avatarUrl }),
          ...(body.signMessages === undefined ? {} : { signMessages: body.signMessages }),
          ...(body.reactionsEnabled === undefined
            ? {}
            : { reactionsEnabled: body.reactionsEnabled }),
          isPublic,
          username,
        });
        if (retitled)
          announce(dev, chat, auth.user.id, { action: 'title_changed', title: chat.title });
        tellUpdated(dev, chat);
        return toDetails(dev, chat, auth.user.id, requestOrigin(req));
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/chats/{id}/invite-link',
      auth: true,
      answer: inviteLinkResponseSchema,
      handle: ({ auth, params, req }) => {
        const chat = managedChat(dev, auth.user.id, params.id ?? '');
        chat.inviteToken = newInviteToken();
        tellUpdated(dev, chat);
        return { inviteLink: `${requestOrigin(req)}/join/${chat.inviteToken}` };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/chats/{id}/members',
      auth: true,
      body: addMembersBodySchema,
      answer: chatDetailsSchema,
      handle: ({ auth, params, body, req }) => {
        const chat = managedChat(dev, auth.user.id, params.id ?? '');
        const unknown = body.userIds.filter((id) => !users.get(id));
        if (unknown.length > 0) throw notFound(`no account with the id ${unknown.join(', ')}`);
        const added = [...new Set(body.userIds)].filter((id) => !chat.memberIds.includes(id));
        for (const userId of added) addMember(dev, chat, userId);
        if (added.length > 0) {
          announce(dev, chat, auth.user.id, { action: 'members_added', userIds: added });
          tellUpdated(dev, chat);
        }
        return toDetails(dev, chat, auth.user.id, requestOrigin(req));
      },
    }),

    defineRoute({
      method: 'PATCH',
      path: '/v1/chats/{id}/members/{userId}',
      auth: true,
      body: updateMemberBodySchema,
      answer: chatDetailsSchema,
      handle: ({ auth, params, body, req }) => {
        const chat = managedChat(dev, auth.user.id, params.id ?? '');
        const targetId = params.userId ?? '';
        if (roleOf(chat, auth.user.id) !== 'owner') throw forbidden('only the owner sets roles');
        if (!chat.memberIds.includes(targetId)) throw notFound('no such member in this chat');
        if (targetId === auth.user.id) throw forbidden('the owner keeps their own role');
        if (body.role === 'owner') {
          makeOwner(chat, targetId);
        } else {
          chat.adminIds = chat.adminIds.filter((id) => id !== targetId);
          if (body.role === 'admin') chat.adminIds.push(targetId);
        }
        tellUpdated(dev, chat);
        return toDetails(dev, chat, auth.user.id, requestOrigin(req));
      },
    }),

    defineRoute({
      method: 'DELETE',
      path: '/v1/chats/{id}/members/{userId}',
      auth: true,
      answer: 'empty',
      handle: ({ auth, params }) => {
        const userId = auth.user.id;
        const targetId = params.userId ?? '';
        if (targetId === userId) {
          const chat = memberChat(dev, userId, params.id ?? '');
          if (chat.type === 'direct') throw forbidden('a direct chat cannot be left');
          removeMember(dev, chat, userId);
          announce(dev, chat, userId, { action: 'member_left', userId });
          if (chats.get(chat.id)) tellUpdated(dev, chat);
          return;
        }
        const chat = managedChat(dev, userId, params.id ?? '');
        if (!chat.memberIds.includes(targetId)) throw notFound('no such member in this chat');
        const mine = roleOf(chat, userId);
        const theirs = roleOf(chat, targetId);
        if (theirs === 'owner' || (mine === 'admin' && theirs !== 'member')) {
          throw forbidden('an admin removes only plain members, and nobody removes the owner');
        }
        removeMember(dev, chat, targetId);
        announce(dev, chat, userId, { action: 'member_removed', userId: targetId });
        tellUpdated(dev, chat);
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/chats/{id}/join',
      auth: true,
      answer: chatSummarySchema,
      handle: ({ auth, params }) => {
        const chat = chats.get(params.id ?? '');
        if (!chat) throw notFound('no chat with this id');
        if (chat.memberIds.includes(auth.user.id)) return toSummary(dev, chat, auth.user.id);
        if (chat.type !== 'channel' || !chat.isPublic) {
          throw forbidden('only a public channel is joined without an invitation');
        }
        return join(dev, chat, auth.user.id);
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/channels/by-username/{username}',
      auth: true,
      answer: chatPreviewSchema,
      handle: ({ auth, params }) => {
        const chat = chats.findChannelByUsername(params.username ?? '');
        if (!chat?.isPublic) throw notFound('no public channel with this link name');
        return toPreview(dev, chat, auth.user.id);
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/invites/{token}',
      auth: true,
      answer: chatPreviewSchema,
      handle: ({ auth, params }) =>
        toPreview(dev, inviteChat(dev, params.token ?? ''), auth.user.id),
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/invites/{token}/join',
      auth: true,
      answer: chatSummarySchema,
      handle: ({ auth, params }) => join(dev, inviteChat(dev, params.token ?? ''), auth.user.id),
    }),
  ];
}
