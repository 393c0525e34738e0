// The clock the outbox test page's realtime client and outbox run on: the system's until the test
// holds it, then one that stands still and moves only as the test advances it. A test can then
// look in between two timers (a back-off's earliest and latest moment) however slow the machine.
import { systemTimers, type TimerHandle, type Timers } from '../../src/lib/realtime/timers';

interface Entry {
  owner: string;
  callback: () => void;
  due: number;
  every: number | null;
  /** The system timer that runs it while the clock is not held. */
  real: TimerHandle | null;
}

export class HeldClock {
  private heldAt: number | null = null;
  private readonly entries = new Map<number, Entry>();
  private lastId = 0;

  /** The page's time in ms: the system's, or the held time. */
  now(): number {
    return this.heldAt ?? performance.now();
  }

  /** The timers of `owner` (a name the test asks `waiting` about). */
  timers(owner: string): Timers {
    return {
      setTimeout: (callback, ms) => this.add(owner, callback, ms, null),
      clearTimeout: (handle) => this.remove(handle),
      setInterval: (callback, ms) => this.add(owner, callback, ms, ms),
      clearInterval: (handle) => this.remove(handle),
    };
  }

  /** Stops the clock: timers set before and after run only as `advance` moves it. */
  hold(): void {
    if (this.heldAt !== null) return;
    this.heldAt = performance.now();
    for (const entry of this.entries.values()) {
      if (entry.real !== null) systemTimers.clearTimeout(entry.real);
      entry.real = null;
    }
  }

  /** How many timers of `owner` wait to run. */
  waiting(owner: string): number {
    return [...this.entries.values()].filter((entry) => entry.owner === owner).length;
  }

  /** Moves the held clock on by `ms`, running each timer that falls due in its turn. */
  advance(ms: number): void {
    if (this.heldAt === null) throw new Error('the clock is not held');
    const end = this.heldAt + ms;
    for (;;) {
      let next: [number, Entry] | undefined;
      for (const pair of this.entries) {
        if (pair[1].due <= end && (!next || pair[1].due < next[1].due)) next = pair;
      }
      if (!next) break;
      this.heldAt = Math.max(this.heldAt, next[1].due);
      this.run(next[0]);
    }
    this.heldAt = end;
  }

  private add(owner: string, callback: () => void, ms: number, every: number | null): number {
    this.lastId += 1;
    const entry: Entry = { owner, callback, due: this.now() + ms, every, real: null };
    this.entries.set(this.lastId, entry);
    this.arm(this.lastId, entry);
    return this.lastId;
  }

  private arm(id: number, entry: Entry): void {
    if (this.heldAt !== null) return;
    entry.real = systemTimers.setTimeout(
      () => this.run(id),
      Math.max(0, entry.due - performance.now()),
    );
  }

  private run(id: number): void {
    const entry = this.entries.get(id);
    if (!entry) return;
    entry.real = null;
    if (entry.every === null) this.entries.delete(id);
    else {
      entry.due += entry.every;
      this.arm(id, entry);
    }
    entry.callback();
  }

  private remove(handle: TimerHandle): void {
    const entry = this.entries.get(handle as number);
    if (entry && entry.real !== null) systemTimers.clearTimeout(entry.real);
    this.entries.delete(handle as number);
  }
}
