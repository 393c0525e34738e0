// Debian's Chromium, driven by playwright-core; never a downloaded browser.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import type { Harness } from '../page/main';
import { scaledMs } from '../../../scripts/test-scale.mjs';
import type { TestPageName } from './testPage';

export type { Harness };

const CHROMIUM = '/usr/bin/chromium';

/** Playwright's waits that name no time-out of their own, grown on a slower machine. */
const DEFAULT_WAIT_MS = scaledMs(30_000);

/**
 * `media`: fake microphone and camera, granted without asking, and sound without a gesture.
 * Every context and page opened on it waits DEFAULT_WAIT_MS by default.
 */
export async function launchChromium(options: { media?: boolean } = {}): Promise<Browser> {
  const media = options.media
    ? [
        '--use-fake-device-for-media-stream',
        '--use-fake-ui-for-media-stream',
        '--autoplay-policy=no-user-gesture-required',
      ]
    : [];
  // Playwright gives every launch a fresh, temporary --user-data-dir of its own.
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...media,
    ],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...args) => {
    const context = await newContext(...args);
    context.setDefaultTimeout(DEFAULT_WAIT_MS);
    return context;
  };
  // newPage opens a context of its own, which Playwright does not make through newContext.
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (...args) => {
    const page = await newPage(...args);
    page.context().setDefaultTimeout(DEFAULT_WAIT_MS);
    return page;
  };
  return browser;
}

/** Refuses any request that would leave the machine. */
export async function loopbackOnly(context: BrowserContext): Promise<void> {
  await context.route(
    (url) => !['127.0.0.1', 'localhost'].includes(url.hostname),
    (route) => route.abort('blockedbyclient'),
  );
}

/** Opens the test page at `url` and waits until what it publishes as `name` is ready. */
export async function openTestPage(page: Page, url: string, name: TestPageName): Promise<void> {
  await page.goto(url);
  await waitForTestPage(page, name);
}

/** Waits until the test page published as `name` is ready, or throws its start failure. */
export async function waitForTestPage(page: Page, name: TestPageName): Promise<void> {
  // Both run in the page: they may use nothing from outside themselves.
  const startFailure = (name: TestPageName) =>
    (window as unknown as Record<string, string | undefined>)[`${name}StartFailure`];
  const settled = (name: TestPageName) => {
    const slots = window as unknown as Record<string, unknown>;
    return slots[name] !== undefined || slots[`${name}StartFailure`] !== undefined;
  };
  await page.waitForFunction(settled, name);
  const failure = await page.evaluate(startFailure, name);
  if (failure !== undefined) throw new Error(`the ${name} test page did not start: ${failure}`);
}

/**
 * Resolves once the page has drawn `frames` more frames: what a change of state just made it
 * show (a React commit, a newly mounted element) is on screen by then, however slow the machine.
 */
export async function framesLater(page: Page, frames = 2): Promise<void> {
  await page.evaluate(async (count) => {
    for (let frame = 0; frame < count; frame += 1) {
      await new Promise((drawn) => requestAnimationFrame(drawn));
    }
  }, frames);
}

/**
 * Stops the page's installed clock (`clock.install()`) about where it stands, however slow the
 * machine: a pause in the page's past is refused (the clock stops then all the same), and the
 * next try starts from the page's time.
 */
export async function pauseClock(page: Page): Promise<void> {
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 100);
      return;
    } catch (failure) {
      if (!String(failure).includes('past')) throw failure;
    }
  }
}

/** The script files the page loaded, by file name. */
export function loadedScripts(page: Page): string[] {
  const names: string[] = [];
  page.on('request', (request) => {
    if (request.resourceType() === 'script') names.push(new URL(request.url()).pathname);
  });
  return names;
}
