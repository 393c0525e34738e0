// The queued messages the conversation view shows until the server's copies replace them.
import { create } from 'zustand';
import type { OutboxItem } from '../db/records';

export interface OutboxState {
  /** Sorted by `createdAt` ascending; equal times keep the order they were added in. */
  items: OutboxItem[];
  load(items: readonly OutboxItem[]): void;
  upsert(item: OutboxItem): void;
  remove(clientMsgId: string): void;
}

function byCreatedAt(a: OutboxItem, b: OutboxItem): number {
  return a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0;
}

/** Where `item` goes in the sorted list: after every item that is not later (so after its equals). */
function insertionIndex(items: readonly OutboxItem[], item: OutboxItem): number {
  let low = 0;
  let high = items.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    const other = items[middle];
    if (other && byCreatedAt(other, item) <= 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

export function createOutboxStore() {
  return create<OutboxState>()((set) => ({
    items: [],
    load: (items) => set({ items: [...items].sort(byCreatedAt) }),
    upsert: (item) =>
      set((state) => {
        const items = state.items.filter((other) => other.clientMsgId !== item.clientMsgId);
        items.splice(insertionIndex(items, item), 0, item);
        return { items };
      }),
    remove: (clientMsgId) =>
      set((state) => ({ items: state.items.filter((item) => item.clientMsgId !== clientMsgId) })),
  }));
}

export const useOutbox = createOutboxStore();

export type OutboxStore = Pick<typeof useOutbox, 'getState'>;
