// What the bench page measures with the browser's own clocks: paints (the frame after a change
// shows) and a scroll from the newest message to the oldest at a steady step per frame.

export const nextFrame = () => new Promise<number>((done) => requestAnimationFrame(done));

/** Milliseconds from `began` to the first frame whose content passes `shown`. */
export function paintedAfter(began: number, shown: () => boolean | undefined): Promise<number> {
  return new Promise((resolve) => {
    const check = () => {
      if (shown()) requestAnimationFrame(() => resolve(performance.now() - began));
      else requestAnimationFrame(check);
    };
    check();
  });
}

export interface ScrollFigures {
  totalMs: number;
  frames: number[];
  /** Long tasks during the scroll: null where the engine reports none (WebKit). */
  longTasks: number | null;
  longTaskMs: number | null;
  /** The largest move of the row under the viewport's centre not made by the scroll itself. */
  largestJumpPx: number;
  /** Messages loaded when the scroll ended: all of them, or as many as the time limit allowed. */
  loaded: number;
  reachedOldest: boolean;
}

// About a quick flick of the wheel per frame.
const STEP_PX = 400;

/** The row at the viewport's centre and its top, to see whether a landing page moves it. */
function anchor(scroller: HTMLElement): { element: Element; top: number } | null {
  const box = scroller.getBoundingClientRect();
  let element = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  while (element && element.parentElement !== scroller && element !== scroller) {
    element = element.parentElement;
  }
  if (!element || element === scroller) return null;
  return { element, top: element.getBoundingClientRect().top };
}

/** Scrolls up by a fixed step each frame until `reachedOldest` holds at the very top, or until
 * `limitMs` have passed. */
export function measureScroll(
  scroller: HTMLElement,
  reachedOldest: () => boolean,
  loaded: () => number,
  limitMs: number,
): Promise<ScrollFigures> {
  const longTasks: number[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longTasks.push(entry.duration);
  });
  const seesLongTasks = PerformanceObserver.supportedEntryTypes.includes('longtask');
  if (seesLongTasks) observer.observe({ type: 'longtask' });
  const frames: number[] = [];
  let largestJumpPx = 0;
  const began = performance.now();
  let last = began;
  return new Promise((resolve) => {
    let before = anchor(scroller);
    const frame = (now: number) => {
      frames.push(now - last);
      last = now;
      // Measured after the last step's scroll: anything that moved the anchor since is a jump.
      if (before && before.element.isConnected) {
        const moved = before.element.getBoundingClientRect().top - before.top;
        largestJumpPx = Math.max(largestJumpPx, Math.abs(moved));
      }
      // scrollHeight is rounded: the position the top clamps to may stand a pixel short of it.
      const atTop = scroller.scrollHeight - scroller.clientHeight + scroller.scrollTop < 2;
      const done = atTop && reachedOldest();
      if (done || now - began > limitMs) {
        observer.disconnect();
        resolve({
          totalMs: now - began,
          frames,
          longTasks: seesLongTasks ? longTasks.length : null,
          longTaskMs: seesLongTasks ? longTasks.reduce((sum, ms) => sum + ms, 0) : null,
          largestJumpPx,
          loaded: loaded(),
          reachedOldest: done,
        });
        return;
      }
      scroller.scrollTop -= STEP_PX;
      before = anchor(scroller);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}
