import { describe, expect, it } from 'vitest';
import { createToastStore, TOAST_LIFE_MS } from './toasts';

/** A hand-moved clock for the store's timers. */
function manualSchedule() {
  let now = 0;
  const timers: { at: number; run: () => void }[] = [];
  return {
    schedule: (run: () => void, ms: number) => timers.push({ at: now + ms, run }),
    advance(ms: number) {
      now += ms;
      for (const timer of timers.filter((t) => t.at <= now)) {
        timers.splice(timers.indexOf(timer), 1);
        timer.run();
      }
    },
  };
}

describe('toast store', () => {
  it('keeps the last three of four quick toasts, each gone 4,200 ms after it was pushed', () => {
    const clock = manualSchedule();
    const store = createToastStore(clock.schedule);
    const push = (message: string, tone?: 'error' | 'success') =>
      store.getState().push(message, tone);
    push('one');
    clock.advance(100);
    push('two', 'error');
    push('three', 'success');
    push('four');
    const messages = () => store.getState().toasts.map((t) => t.message);
    expect(messages()).toEqual(['two', 'three', 'four']);
    expect(store.getState().toasts.map((t) => t.id)).toEqual([2, 3, 4]);

    clock.advance(TOAST_LIFE_MS - 100);
    expect(messages()).toEqual(['two', 'three', 'four']);
    clock.advance(100);
    expect(messages()).toEqual([]);
  });

  it('takes "info" as the default tone and dismisses on request', () => {
    const store = createToastStore(() => undefined);
    const id = store.getState().push('saved');
    expect(store.getState().toasts).toEqual([{ id: 1, message: 'saved', tone: 'info' }]);
    store.getState().dismiss(id);
    expect(store.getState().toasts).toEqual([]);
  });

  it('leaves the state untouched when the toast is already gone', () => {
    const store = createToastStore(() => undefined);
    store.getState().push('x');
    const before = store.getState();
    store.getState().dismiss(99);
    expect(store.getState()).toBe(before);
  });
});
