// What both pages give the runner, and the steps they share: when a set of thumbnails is on
// screen with its pictures decoded, and a reader pressing "Показать ещё" until all are shown.
import { paintedWhen, settle } from '../../chat-list/page/measure';

export interface InfoBench {
  mode: 'app' | 'floor';
  /** Releases the group's details and the media's first page. */
  panel(): Promise<PanelTimes>;
  /** Presses "Показать ещё" as soon as it can be pressed, until every photo is shown:
   * milliseconds from the first press to the frame that shows the last thumbnail's picture. */
  history(): Promise<number>;
  /** Every node of the document (elements, text, comments). */
  nodes(): number;
  /** The requests the transport had no answer for (it answered them 404). */
  unanswered(): string[];
}

/** Milliseconds from the release to the frame that shows every member row, and to the frame
 * that also shows the first page's thumbnails with their pictures. */
export interface PanelTimes {
  membersMs: number;
  completeMs: number;
}

/** Releases the answers once the page has settled and times the two frames. */
export async function panelPainted(
  release: () => void,
  membersShown: () => boolean,
  firstPageShown: () => boolean,
): Promise<PanelTimes> {
  await settle();
  const released = performance.now();
  release();
  const [members, complete] = await Promise.all([
    paintedWhen(membersShown),
    paintedWhen(() => membersShown() && firstPageShown()),
  ]);
  return { membersMs: members - released, completeMs: complete - released };
}

/** All `count` pictures under `grid` are in the document and decoded. */
export function picturesShown(grid: () => Element | null, count: number): boolean {
  const pictures = grid()?.querySelectorAll('img') ?? [];
  if (pictures.length < count) return false;
  for (const picture of pictures) if (!picture.complete || picture.naturalWidth === 0) return false;
  return true;
}

/**
 * Presses the button `more()` finds each time it becomes pressable, until `done()` holds: a
 * mutation observer sees it at once, so neither page waits for a frame between pages.
 */
export async function pressUntil(
  more: () => HTMLButtonElement | null,
  done: () => boolean,
): Promise<number> {
  await settle();
  const started = performance.now();
  const observer = new MutationObserver(press);
  function press() {
    const button = more();
    if (button && !button.disabled && button.getAttribute('aria-busy') !== 'true') button.click();
  }
  observer.observe(document.body, { childList: true, subtree: true, attributes: true });
  press();
  const painted = await paintedWhen(done);
  observer.disconnect();
  return painted - started;
}

/** What each page builds; the entry adds the transport's check. */
export type PageBench = Omit<InfoBench, 'unanswered'>;
