// The one media element that plays across the page (a player that starts pauses the one before),
// and what every player does with its element.
let playing: HTMLMediaElement | null = null;

/** Takes the slot for `element`, pausing the element that held it. */
export function claimPlaying(element: HTMLMediaElement): void {
  if (playing && playing !== element && !playing.paused) playing.pause();
  playing = element;
}

/** The element that started last; kept after it stops. */
export function playingElement(): HTMLMediaElement | null {
  return playing;
}

/** Puts `url` on the element unless it is there already (setting it again would reload it). */
export function attachUrl(element: HTMLMediaElement, url: string): void {
  if (element.src !== url) element.src = url;
}

/** The element's own length in seconds when it knows one (a recording may report none). */
export function knownDuration(element: HTMLMediaElement): number | undefined {
  const { duration } = element;
  return Number.isFinite(duration) && duration > 0 ? duration : undefined;
}
