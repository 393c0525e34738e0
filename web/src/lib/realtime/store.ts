// Realtime state the views read: the connection status, who is typing where, and presence.
import type { Presence } from '@kelo/shared';
import { useMemo } from 'react';
import { create } from 'zustand';
import type { RealtimeStatus } from './status';

export const TYPING_TTL_MS = 5000;

/** Per user id, the moment (ms since the epoch) until which the user counts as typing. */
export type TypingMap = Readonly<Record<string, number>>;

export interface RealtimeState {
  status: RealtimeStatus;
  /** Per chat id. */
  typing: Readonly<Record<string, TypingMap>>;
  /** Per user id. */
  presence: Readonly<Record<string, Presence>>;
  setStatus(status: RealtimeStatus): void;
  setTyping(chatId: string, userId: string): void;
  clearTyping(chatId: string, userId: string): void;
  pruneTyping(now?: number): void;
  setPresence(entries: readonly Presence[]): void;
}

/** One shared empty map, so views watching a chat nobody types in never re-render. */
const NO_TYPING: TypingMap = Object.freeze({});

export function createRealtimeStore(now: () => number = Date.now) {
  return create<RealtimeState>()((set, get) => ({
    status: 'idle',
    typing: {},
    presence: {},
    setStatus: (status) => set({ status }),
    setTyping: (chatId, userId) =>
      set((state) => ({
        typing: {
          ...state.typing,
          [chatId]: { ...state.typing[chatId], [userId]: now() + TYPING_TTL_MS },
        },
      })),
    clearTyping: (chatId, userId) =>
      set((state) => {
        const { [userId]: _gone, ...rest } = state.typing[chatId] ?? {};
        return { typing: { ...state.typing, [chatId]: rest } };
      }),
    pruneTyping: (at = now()) => {
      let dropped = false;
      const typing: Record<string, TypingMap> = {};
      for (const [chatId, users] of Object.entries(get().typing)) {
        const kept = Object.entries(users).filter(([, until]) => until > at);
        if (kept.length === Object.keys(users).length) {
          typing[chatId] = users;
        } else {
          dropped = true;
          typing[chatId] = Object.fromEntries(kept);
        }
      }
      // Nothing expired: the state stays the same object, so nothing re-renders.
      if (dropped) set({ typing });
    },
    setPresence: (entries) =>
      set((state) => {
        const presence = { ...state.presence };
        for (const entry of entries) presence[entry.userId] = entry;
        return { presence };
      }),
  }));
}

export const useRealtime = createRealtimeStore();

/**
 * The ids of the users typing in a chat, without `exceptUserId`. Moments are not compared: an
 * expired entry shows until the next `pruneTyping`.
 */
export function useTyping(chatId: string, exceptUserId?: string): string[] {
  const users = useRealtime((state) => state.typing[chatId] ?? NO_TYPING);
  return useMemo(
    () => Object.keys(users).filter((userId) => userId !== exceptUserId),
    [users, exceptUserId],
  );
}
