import { randomBytes } from 'node:crypto';

import type { ChatType, Message } from '@kelo/shared';

/** An invitation token: 16 URL-safe characters, as invitation links carry them. */
export const newInviteToken = (): string => randomBytes(12).toString('base64url');

export interface ChatRecord {
  id: string;
  type: ChatType;
  title: string;
  /** The first member owns the chat. */
  memberIds: string[];
  isE2ee: boolean;
  /** A channel's public link name; unique among channels, compared without case. */
  username: string | null;
  isPublic: boolean;
  description: string | null;
  /** Members the owner made admins. */
  adminIds: string[];
  /** Channel posts carry their author's name. */
  signMessages: boolean;
  reactionsEnabled: boolean;
  avatarUrl: string | null;
  /** The token of the invitation link; a reset replaces it and the old one stops working. */
  inviteToken: string;
  /** When each member joined; members missing here joined with the chat. */
  joinedAt: Record<string, number>;
  createdAt: number;
}

/** What a new chat needs; the rest starts empty. */
export type NewChat = Pick<ChatRecord, 'type' | 'title' | 'memberIds' | 'isE2ee'> &
  Partial<
    Pick<
      ChatRecord,
      'username' | 'isPublic' | 'description' | 'adminIds' | 'signMessages' | 'reactionsEnabled'
    >
  >;

/** How a send reached the server and what became of it; for tests that count deliveries. */
export interface SendRecord {
  clientMsgId: string;
  via: 'rest' | 'realtime';
  /** `lost`: a planned fault dropped the frame before the server read it. */
  outcome: 'stored' | 'repeat' | 'refused' | 'lost';
  at: number;
}

/** One chat's messages in the order they were stored, found by id and by client id at once. */
interface ChatMessages {
  list: Message[];
  byId: Map<string, Message>;
  byClientMsgId: Map<string, Message>;
}

/** Chats and their messages. A chat's messages are kept in the order they were stored. */
export class ChatStore {
  private readonly chats = new Map<string, ChatRecord>();
  private readonly messagesByChat = new Map<string, ChatMessages>();
  private readonly sendsByChat = new Map<string, SendRecord[]>();

  constructor(
    private readonly newId: () => string,
    private readonly now: () => number,
  ) {}

  create(fields: NewChat): ChatRecord {
    const chat: ChatRecord = {
      ...fields,
      username: fields.username ?? null,
      isPublic: fields.isPublic ?? false,
      description: fields.description ?? null,
      adminIds: fields.adminIds ?? [],
      signMessages: fields.signMessages ?? false,
      reactionsEnabled: fields.reactionsEnabled ?? true,
      avatarUrl: null,
      inviteToken: newInviteToken(),
      joinedAt: {},
      id: this.newId(),
      createdAt: this.now(),
    };
    this.chats.set(chat.id, chat);
    this.messagesByChat.set(chat.id, { list: [], byId: new Map(), byClientMsgId: new Map() });
    this.sendsByChat.set(chat.id, []);
    return chat;
  }

  get(id: string): ChatRecord | undefined {
    return this.chats.get(id);
  }

  /** The channel holding the link name, whatever its case. */
  findChannelByUsername(username: string): ChatRecord | undefined {
    const wanted = username.toLowerCase();
    return this.all().find(
      (chat) => chat.type === 'channel' && chat.username?.toLowerCase() === wanted,
    );
  }

  findByInviteToken(token: string): ChatRecord | undefined {
    return this.all().find((chat) => chat.type !== 'direct' && chat.inviteToken === token);
  }

  /** Forgets a chat and its messages (a channel whose last manager left). */
  remove(id: string): void {
    this.chats.delete(id);
    this.messagesByChat.delete(id);
    this.sendsByChat.delete(id);
  }

  /** The direct chat of exactly these two users. */
  findDirect(userId: string, peerId: string): ChatRecord | undefined {
    return this.all().find(
      (chat) =>
        chat.type === 'direct' &&
        chat.memberIds.length === (userId === peerId ? 1 : 2) &&
        chat.memberIds.includes(userId) &&
        chat.memberIds.includes(peerId),
    );
  }

  all(): ChatRecord[] {
    return [...this.chats.values()];
  }

  messages(chatId: string): readonly Message[] {
    return this.messagesByChat.get(chatId)?.list ?? [];
  }

  /** Client message ids are unique per chat: a repeated send finds the stored message. */
  findByClientMsgId(chatId: string, clientMsgId: string): Message | undefined {
    return this.messagesByChat.get(chatId)?.byClientMsgId.get(clientMsgId);
  }

  findMessage(chatId: string, id: string): Message | undefined {
    return this.messagesByChat.get(chatId)?.byId.get(id);
  }

  /** A message of any chat (the id alone names it). */
  findMessageAnywhere(id: string): Message | undefined {
    for (const messages of this.messagesByChat.values()) {
      const found = messages.byId.get(id);
      if (found) return found;
    }
    return undefined;
  }

  addMessage(message: Message): void {
    const messages = this.messagesByChat.get(message.chatId);
    if (!messages) return;
    messages.list.push(message);
    messages.byId.set(message.id, message);
    messages.byClientMsgId.set(message.clientMsgId, message);
  }

  /** Puts a changed copy of a stored message in its place (same id, same position). */
  replaceMessage(message: Message): void {
    const messages = this.messagesByChat.get(message.chatId);
    if (!messages?.byId.has(message.id)) return;
    const index = messages.list.findIndex((stored) => stored.id === message.id);
    messages.list[index] = message;
    messages.byId.set(message.id, message);
    messages.byClientMsgId.set(message.clientMsgId, message);
  }

  recordSend(chatId: string, send: SendRecord): void {
    this.sendsByChat.get(chatId)?.push(send);
  }

  sends(chatId: string): readonly SendRecord[] {
    return this.sendsByChat.get(chatId) ?? [];
  }

  clear(): void {
    this.chats.clear();
    this.messagesByChat.clear();
    this.sendsByChat.clear();
  }
}
