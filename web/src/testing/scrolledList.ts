// A scrolled list laid out as a browser would, for a test document that has no layout of its own.
import { act } from '@testing-library/react';

/** Gives `scroller` a view `height` px tall scrolled to `scrollTop`, with `list` at its top,
 * and tells the list's watchers it scrolled. */
export function scrollList(
  scroller: HTMLElement,
  list: HTMLElement,
  scrollTop: number,
  height: number,
): void {
  Object.defineProperty(scroller, 'clientHeight', { configurable: true, value: height });
  list.getBoundingClientRect = () => DOMRect.fromRect({ y: -scrollTop, width: 320, height: 0 });
  act(() => {
    scroller.dispatchEvent(new Event('scroll'));
  });
}
