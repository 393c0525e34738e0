import { describe, expect, it } from 'vitest';
import { createRealtimeStore, TYPING_TTL_MS } from './store';

const CHAT = '0191f3a2-7c1e-7a10-8b2c-00000000c001';
const ANNA = '0191f3a2-7c1e-7a10-8b2c-0000000000a1';
const BORIS = '0191f3a2-7c1e-7a10-8b2c-0000000000b2';

function storeAt(start: number) {
  let now = start;
  const store = createRealtimeStore(() => now);
  return { store, move: (ms: number) => (now += ms) };
}

describe('realtime store', () => {
  it('keeps a typing user for 5 s and prunes only what has expired', () => {
    const { store, move } = storeAt(1_000);
    store.getState().setTyping(CHAT, ANNA);
    move(2_000);
    store.getState().setTyping(CHAT, BORIS);
    expect(store.getState().typing[CHAT]).toEqual({
      [ANNA]: 1_000 + TYPING_TTL_MS,
      [BORIS]: 3_000 + TYPING_TTL_MS,
    });
    store.getState().pruneTyping(1_000 + TYPING_TTL_MS);
    expect(Object.keys(store.getState().typing[CHAT] ?? {})).toEqual([BORIS]);
  });

  it('leaves the state identical when nothing has expired', () => {
    const { store } = storeAt(1_000);
    store.getState().setTyping(CHAT, ANNA);
    const before = store.getState();
    store.getState().pruneTyping(1_000 + TYPING_TTL_MS - 1);
    expect(store.getState()).toBe(before);
  });

  it('clears one typing user and keeps the chat’s map', () => {
    const { store } = storeAt(0);
    store.getState().setTyping(CHAT, ANNA);
    store.getState().clearTyping(CHAT, ANNA);
    expect(store.getState().typing).toEqual({ [CHAT]: {} });
  });

  it('merges presence by user id, later entries winning', () => {
    const { store } = storeAt(0);
    const seen = '2026-01-15T09:00:00Z';
    store.getState().setPresence([{ userId: ANNA, online: true, lastSeenAt: null }]);
    store.getState().setPresence([
      { userId: BORIS, online: true, lastSeenAt: null },
      { userId: ANNA, online: true, lastSeenAt: null },
      { userId: ANNA, online: false, lastSeenAt: seen },
    ]);
    expect(store.getState().presence).toEqual({
      [ANNA]: { userId: ANNA, online: false, lastSeenAt: seen },
      [BORIS]: { userId: BORIS, online: true, lastSeenAt: null },
    });
  });
});
