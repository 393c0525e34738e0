// Screenshots taken once the picture has come to rest, however long a busy machine takes.
import { writeFile } from 'node:fs/promises';
import type { Page, PageScreenshotOptions } from 'playwright-core';

/** Shots taken at most before the last one is kept. */
const MOST_SHOTS = 12;

/**
 * Saves a screenshot at `path` once two taken one after the other are the same, so the springs
 * and fades driven from script have ended as well as the CSS ones (`animations: 'disabled'`
 * ends those). A picture that never rests (a recorder's running clock, a looping float) is saved
 * as the last shot: screenshots are looked at, never compared, so none can fail a test.
 */
export async function stillScreenshot(
  page: Page,
  path: string,
  options: Omit<PageScreenshotOptions, 'path'> = {},
): Promise<void> {
  const take = () => page.screenshot({ animations: 'disabled', ...options });
  let last = await take();
  for (let shots = 1; shots < MOST_SHOTS; shots += 1) {
    const next = await take();
    if (next.equals(last)) break;
    last = next;
  }
  await writeFile(path, last);
}
