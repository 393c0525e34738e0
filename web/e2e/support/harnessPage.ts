// The set-up the page-spine suites share: one Chromium for the test file and, for every test, a
// reset devserver and a fresh browser context on the test page. After each test the server must
// have sent nothing that broke its own schema.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect } from 'vitest';
import type { ControlClient } from '../../../devserver/src/testing/controlClient';
import { launchChromium, loadedScripts, loopbackOnly, openTestPage } from './browser';

export interface HarnessPage {
  /** The open test page. */
  readonly page: Page;
  /** The script files it loaded, by file name. */
  readonly scripts: string[];
}

/**
 * Registers the hooks. `prepare` runs on each fresh context before the page opens, for what must
 * be in place when the page's scripts start (a bridge, a host stand-in).
 */
export function useHarnessPage(
  server: ControlClient,
  url: string,
  prepare: (context: BrowserContext) => Promise<void> = () => Promise.resolve(),
): HarnessPage {
  let browser: Browser | undefined;
  let context: BrowserContext | undefined;
  let opened: HarnessPage | undefined;

  beforeAll(async () => {
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
  });

  beforeEach(async () => {
    if (!browser) throw new Error('Chromium did not start');
    await server.reset();
    context = await browser.newContext();
    await loopbackOnly(context);
    await prepare(context);
    const page = await context.newPage();
    opened = { page, scripts: loadedScripts(page) };
    await openTestPage(page, url, 'kelo');
  });

  afterEach(async () => {
    opened = undefined;
    await context?.close();
    context = undefined;
    expect(await server.bugs()).toEqual([]);
  });

  const current = (): HarnessPage => {
    if (!opened) throw new Error('the test page is open only during a test');
    return opened;
  };
  return {
    get page() {
      return current().page;
    },
    get scripts() {
      return current().scripts;
    },
  };
}
