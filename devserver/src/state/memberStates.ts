/** One member's own view of a chat: read marks and the per-user chat settings. */
export interface MemberState {
  lastReadId: string | null;
  lastDeliveredId: string | null;
  pinnedAt: number | null;
  archivedAt: number | null;
  mutedUntil: string | null;
  markedUnread: boolean;
}

const EMPTY: MemberState = {
  lastReadId: null,
  lastDeliveredId: null,
  pinnedAt: null,
  archivedAt: null,
  mutedUntil: null,
  markedUnread: false,
};

/** The greater of two message ids (ids order as text); null counts as nothing. */
export function laterId(a: string | null, b: string | null): string | null {
  if (a === null) return b;
  if (b === null) return a;
  return a >= b ? a : b;
}

/** Per chat and member, what that member has read and how they keep the chat. */
export class MemberStateStore {
  private readonly states = new Map<string, MemberState>();

  get(chatId: string, userId: string): MemberState {
    return this.states.get(key(chatId, userId)) ?? EMPTY;
  }

  update(chatId: string, userId: string, change: Partial<MemberState>): MemberState {
    const next = { ...this.get(chatId, userId), ...change };
    this.states.set(key(chatId, userId), next);
    return next;
  }

  /** Marks only move forward; a read message counts as delivered too. */
  markRead(chatId: string, userId: string, messageId: string): MemberState {
    const current = this.get(chatId, userId);
    return this.update(chatId, userId, {
      lastReadId: laterId(current.lastReadId, messageId),
      lastDeliveredId: laterId(current.lastDeliveredId, messageId),
    });
  }

  markDelivered(chatId: string, userId: string, messageId: string): MemberState {
    const current = this.get(chatId, userId);
    return this.update(chatId, userId, {
      lastDeliveredId: laterId(current.lastDeliveredId, messageId),
    });
  }

  clear(): void {
    this.states.clear();
  }
}

function key(chatId: string, userId: string): string {
  return `${chatId}/${userId}`;
}
