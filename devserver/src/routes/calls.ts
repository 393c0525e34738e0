import type { Call, CallKind, CallSystemPayload } from '@kelo/shared';
import {
  CALL_RING_TIMEOUT_SEC,
  callJoinResponseSchema,
  callsStateResponseSchema,
  idSchema,
  messageSchema,
  startCallBodySchema,
} from '@kelo/shared';
import { z } from 'zod';

import { isoTime, Timers } from '../clock.js';
import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import { summarizeIssues } from '../schema.js';
import type { CallRecord } from '../state/calls.js';
import type { ChatRecord } from '../state/chats.js';
import { randomToken } from '../tokens.js';
import { memberChat } from './chatViews.js';
import { storedMessage } from './storedMessage.js';

/**
 * Calls as the messenger server keeps them. The media itself would flow through a media
 * server; here nothing does: its reports of who is connected come from the control API.
 */
class Calls {
  private readonly timers: Timers;

  constructor(private readonly dev: DevContext) {
    this.timers = new Timers(dev.clock);
  }

  private get store() {
    return this.dev.state.calls;
  }

  /** The chat, when the user is a member and calls are offered. */
  private callableChat(userId: string, chatId: string): ChatRecord {
    const chat = memberChat(this.dev, userId, chatId);
    if (!this.store.enabled) {
      throw new HttpError(503, 'calls_unavailable', 'calls are not configured on this server');
    }
    return chat;
  }

  private tell(chat: ChatRecord, frame: Parameters<DevContext['realtime']['sendToUser']>[1]) {
    for (const memberId of chat.memberIds) this.dev.realtime.sendToUser(memberId, frame);
  }

  private answer(record: CallRecord) {
    return { call: record.call, url: this.store.url, token: randomToken() };
  }

  start(userId: string, chatId: string, kind: CallKind) {
    const chat = this.callableChat(userId, chatId);
    const going = this.store.get(chatId);
    if (going) return this.join(userId, chatId);
    const call: Call = {
      id: this.dev.newId(),
      chatId,
      kind,
      startedBy: userId,
      startedAt: isoTime(this.dev.clock.now()),
      participants: [userId],
    };
    const record: CallRecord = { call, answeredAt: null, cancelRing: null };
    record.cancelRing = this.timers.after(CALL_RING_TIMEOUT_SEC * 1000, () => {
      record.cancelRing = null;
      if (record.answeredAt === null) this.end(chat, record);
    });
    this.store.add(record);
    this.tell(chat, { type: 'call.ring', call });
    this.tell(chat, { type: 'call.updated', call });
    return this.answer(record);
  }

  join(userId: string, chatId: string) {
    this.callableChat(userId, chatId);
    const record = this.store.get(chatId);
    if (!record) throw notFound('no call is going on in this chat');
    const { participants } = record.call;
    if (!participants.includes(userId)) this.setParticipants(chatId, [...participants, userId]);
    return this.answer(record);
  }

  decline(userId: string, chatId: string): void {
    const chat = memberChat(this.dev, userId, chatId);
    const record = this.store.get(chatId);
    if (!record) return;
    this.tell(chat, { type: 'call.declined', chatId, callId: record.call.id, userId });
    if (chat.type === 'direct') this.end(chat, record);
  }

  leave(userId: string, chatId: string): void {
    memberChat(this.dev, userId, chatId);
    const record = this.store.get(chatId);
    if (!record) return;
    this.setParticipants(
      chatId,
      record.call.participants.filter((id) => id !== userId),
    );
  }

  /** The users connected to the call now; an empty list ends it. */
  setParticipants(chatId: string, participants: readonly string[]): void {
    const chat = this.dev.state.chats.get(chatId);
    const record = this.store.get(chatId);
    if (!chat || !record) throw notFound('no call is going on in this chat');
    const unique = [...new Set(participants)];
    if (unique.length === 0) {
      this.end(chat, record);
      return;
    }
    if (record.answeredAt === null && unique.some((id) => id !== record.call.startedBy)) {
      record.answeredAt = this.dev.clock.now();
      record.cancelRing?.();
      record.cancelRing = null;
    }
    record.call = { ...record.call, participants: unique };
    this.tell(chat, { type: 'call.updated', call: record.call });
  }

  /** Ends the call: everybody hears of it, and the chat gets its system message. */
  private end(chat: ChatRecord, record: CallRecord): void {
    if (this.store.get(chat.id) !== record) return;
    this.store.remove(chat.id);
    this.tell(chat, { type: 'call.ended', chatId: chat.id, callId: record.call.id });
    const now = this.dev.clock.now();
    const payload: CallSystemPayload = {
      action: 'call',
      kind: record.call.kind,
      durationSec: record.answeredAt === null ? 0 : Math.floor((now - record.answeredAt) / 1000),
      missed: record.answeredAt === null,
    };
    const message = storedMessage(this.dev, chat.id, null, 'system', JSON.stringify(payload));
    const checked = messageSchema.safeParse(message);
    if (!checked.success) {
      this.dev.bugs.record(
        'end call',
        'system message broke messageSchema',
        summarizeIssues(checked.error),
      );
      return;
    }
    this.dev.state.chats.addMessage(message);
    this.tell(chat, { type: 'message.new', message });
  }

  /** The calls in the user's chats. */
  of(userId: string): Call[] {
    return this.store
      .all()
      .filter((record) => this.dev.state.chats.get(record.call.chatId)?.memberIds.includes(userId))
      .map((record) => record.call);
  }
}

const callsSettingBodySchema = z
  .object({
    enabled: z.boolean(),
    /** The media server address handed out; required when calls are turned on. */
    url: z.string().min(1).optional(),
  })
  .refine((body) => !body.enabled || body.url !== undefined, {
    message: 'give the url calls hand out',
  });

const participantsBodySchema = z.object({ participants: z.array(idSchema).max(500) });

/** The call endpoints, and the control calls that play the media server. */
export function callRoutes(dev: DevContext): { api: Route[]; control: Route[] } {
  const calls = new Calls(dev);
  const chatIdOf = (params: Readonly<Record<string, string>>) => params.chatId ?? '';
  const api = [
    defineRoute({
      method: 'GET',
      path: '/v1/calls',
      auth: true,
      answer: callsStateResponseSchema,
      handle: ({ auth }) => ({ enabled: dev.state.calls.enabled, calls: calls.of(auth.user.id) }),
    }),
    defineRoute({
      method: 'POST',
      path: '/v1/chats/{chatId}/call',
      auth: true,
      body: startCallBodySchema,
      answer: callJoinResponseSchema,
      handle: ({ auth, body, params }) => calls.start(auth.user.id, chatIdOf(params), body.kind),
    }),
    defineRoute({
      method: 'POST',
      path: '/v1/chats/{chatId}/call/join',
      auth: true,
      answer: callJoinResponseSchema,
      handle: ({ auth, params }) => calls.join(auth.user.id, chatIdOf(params)),
    }),
    defineRoute({
      method: 'POST',
      path: '/v1/chats/{chatId}/call/decline',
      auth: true,
      answer: 'empty',
      handle: ({ auth, params }) => calls.decline(auth.user.id, chatIdOf(params)),
    }),
    defineRoute({
      method: 'POST',
      path: '/v1/chats/{chatId}/call/leave',
      auth: true,
      answer: 'empty',
      handle: ({ auth, params }) => calls.leave(auth.user.id, chatIdOf(params)),
    }),
  ];
  const control = [
    defineRoute({
      method: 'PUT',
      path: '/__control/calls',
      auth: false,
      body: callsSettingBodySchema,
      answer: 'json',
      handle: ({ body }) => {
        dev.state.calls.enabled = body.enabled;
        dev.state.calls.url = body.url ?? '';
        return { enabled: body.enabled };
      },
    }),
    defineRoute({
      method: 'GET',
      path: '/__control/calls',
      auth: false,
      answer: 'json',
      handle: () => ({ calls: dev.state.calls.all().map((record) => record.call) }),
    }),
    defineRoute({
      method: 'PUT',
      path: '/__control/calls/{chatId}/participants',
      auth: false,
      body: participantsBodySchema,
      answer: 'json',
      handle: ({ body, params }) => {
        calls.setParticipants(chatIdOf(params), body.participants);
        return { call: dev.state.calls.get(chatIdOf(params))?.call ?? null };
      },
    }),
  ];
  return { api, control };
}
