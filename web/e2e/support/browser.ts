// Debian's Chromium, driven by playwright-core; never a downloaded browser.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import type { Harness } from '../page/main';

export type { Harness };

const CHROMIUM = '/usr/bin/chromium';

export function launchChromium(): Promise<Browser> {
  // Playwright gives every launch a fresh, temporary --user-data-dir of its own.
  return chromium.launch({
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
    ],
  });
}

/** Refuses any request that would leave the machine. */
export async function loopbackOnly(context: BrowserContext): Promise<void> {
  await context.route(
    (url) => !['127.0.0.1', 'localhost'].includes(url.hostname),
    (route) => route.abort('blockedbyclient'),
  );
}

/** Opens the test page and waits until its harness is ready. */
export async function openHarness(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await waitForHarness(page);
}

export async function waitForHarness(page: Page): Promise<void> {
  await page.waitForFunction(() => window.kelo !== undefined || window.keloStartFailure);
  const failure = await page.evaluate(() => window.keloStartFailure);
  if (failure) throw new Error(`the test page did not start: ${failure}`);
}

/** The script files the page loaded, by file name. */
export function loadedScripts(page: Page): string[] {
  const names: string[] = [];
  page.on('request', (request) => {
    if (request.resourceType() === 'script') names.push(new URL(request.url()).pathname);
  });
  return names;
}
