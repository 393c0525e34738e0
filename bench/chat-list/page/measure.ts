// What both pages measure, the same way in either engine: when a change has been painted, a
// scroll at a fixed speed frame by frame, and the document's size.

/** What each page (the list and its floor) gives the runner. */
export interface ChatListBench {
  mode: 'app' | 'floor';
  /** Releases the chat list's answer: milliseconds until the frame that shows the rows. */
  answer(): Promise<number>;
  /** Scrolls the list from top to bottom at `pxPerSecond`, one step per frame. */
  scroll(pxPerSecond: number): Promise<ScrollRun>;
  /** A new message in each of `count` chats near the bottom, one at a time: milliseconds until
   * the frame that shows the chat at the top (below the pinned ones). */
  moveToTop(count: number): Promise<number[]>;
  /** Every node of the document (elements, text, comments). */
  nodes(): number;
  /** Pixels from the top of the first row to that of the second. */
  rowPitch(): number;
}

export interface ScrollRun {
  /** The times between frames, milliseconds. */
  intervals: number[];
  /** Long tasks during the scroll (milliseconds each), or null where the engine reports none. */
  longTasks: number[] | null;
  /** The distance scrolled, px. */
  distance: number;
}

const nextFrame = () => new Promise<number>((done) => requestAnimationFrame(done));

/**
 * Resolves with the time the first frame in which `ready()` holds has been painted. The check
 * runs at the start of each frame; a message posted there is handled once that frame's style,
 * layout and paint are done.
 */
export function paintedWhen(ready: () => boolean): Promise<number> {
  return new Promise((done) => {
    const check = () => {
      if (!ready()) {
        requestAnimationFrame(check);
        return;
      }
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        done(performance.now());
      };
      channel.port2.postMessage(null);
    };
    requestAnimationFrame(check);
  });
}

/** Releases the list's answer once the page has settled: milliseconds until the frame that
 * shows what `ready()` waits for. */
export async function answerPainted(release: () => void, ready: () => boolean): Promise<number> {
  await settle();
  const released = performance.now();
  release();
  return (await paintedWhen(ready)) - released;
}

/** Waits `frames` frames: whatever was pending has been painted and settled. */
export async function settle(frames = 10): Promise<void> {
  for (let i = 0; i < frames; i += 1) await nextFrame();
}

/** The nearest ancestor of `element` that scrolls vertically. */
export function scrollerOf(element: Element): HTMLElement {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === 'auto' || overflowY === 'scroll') return at;
  }
  throw new Error('the list has no scrolling ancestor');
}

function watchLongTasks(): { stop(): number[] | null } {
  if (!PerformanceObserver.supportedEntryTypes.includes('longtask')) return { stop: () => null };
  const found: number[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) found.push(entry.duration);
  });
  observer.observe({ type: 'longtask' });
  return {
    stop() {
      for (const entry of observer.takeRecords()) found.push(entry.duration);
      observer.disconnect();
      return found;
    },
  };
}

/**
 * Scrolls `scroller` from the top to the bottom: each frame puts it where the fixed speed has
 * got to by that frame's time, as a steady fling would.
 */
export async function scrollThrough(
  scroller: HTMLElement,
  pxPerSecond: number,
): Promise<ScrollRun> {
  scroller.scrollTop = 0;
  await settle();
  const end = scroller.scrollHeight - scroller.clientHeight;
  const intervals: number[] = [];
  const longTasks = watchLongTasks();
  const started = await nextFrame();
  let previous = started;
  for (;;) {
    const at = await nextFrame();
    intervals.push(at - previous);
    previous = at;
    // The list may grow or shrink under a windowed scroll: the end is read each frame.
    const bottom = Math.max(end, scroller.scrollHeight - scroller.clientHeight);
    const target = Math.min(bottom, ((at - started) * pxPerSecond) / 1000);
    scroller.scrollTop = target;
    if (target >= bottom) break;
  }
  // The frame that shows the bottom.
  const last = await nextFrame();
  intervals.push(last - previous);
  const distance = scroller.scrollTop;
  const tasks = longTasks.stop();
  scroller.scrollTop = 0;
  await settle();
  return { intervals, longTasks: tasks, distance };
}

export function countNodes(): number {
  const walker = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
  let count = 0;
  while (walker.nextNode()) count += 1;
  return count;
}

export function pitchOf(rows: readonly Element[]): number {
  const [first, second] = rows;
  if (!first || !second) return 0;
  return second.getBoundingClientRect().top - first.getBoundingClientRect().top;
}
