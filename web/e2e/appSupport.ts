// The page's real entry built for this run's devserver and served on 127.0.0.1, on the desktop
// platform (the host stand-in behind a fake bridge) or on the browser's own, for the end-to-end
// tests of the client core and the application shell.
import { resolve } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { framesLater, loopbackOnly } from './support/browser';
import { attachDesktopHost } from './support/desktopHost';
import { HostStandIn } from './support/hostStandIn';
import { servePage, type ServedPage } from './support/servePage';
import { scaledMs } from '../../scripts/test-scale.mjs';

const PAGE_ROOT = resolve(import.meta.dirname, 'appPage');
const PUBLIC_DIR = resolve(import.meta.dirname, '../public');

/** With `deepLinks`, any path that names no file serves the page (as a link opened in a tab). */
export function serveApp(apiUrl: string, deepLinks = false): Promise<ServedPage> {
  return servePage({ root: PAGE_ROOT, apiUrl, publicDir: PUBLIC_DIR, deepLinks });
}

export interface AppPage {
  context: BrowserContext;
  page: Page;
  host: HostStandIn;
}

export interface OpenAppOptions {
  /** In the credential store before the page starts, as after an earlier sign-in (desktop). */
  refreshToken?: string;
  /** The answer of `document.hasFocus` (a headless page always reports the focus). */
  focused?: boolean;
  /** The browser's own platform instead of the desktop host's. */
  browserPlatform?: boolean;
  viewport?: { width: number; height: number };
  /** The browser's language (`navigator.language`). */
  locale?: string;
  /** Runs on the fresh context before the page opens (local storage, the host's script, …). */
  prepare?: (context: BrowserContext, host: HostStandIn) => Promise<void> | void;
}

/**
 * A fresh browser context on the page. On the desktop platform `host` is the stand-in of the
 * host; on the browser platform it stays unused (nothing calls it).
 */
export async function openApp(
  browser: Browser,
  url: string,
  options: OpenAppOptions = {},
): Promise<AppPage> {
  const context = await browser.newContext({
    ...(options.viewport === undefined ? {} : { viewport: options.viewport }),
    ...(options.locale === undefined ? {} : { locale: options.locale }),
  });
  await loopbackOnly(context);
  const host = options.browserPlatform ? new HostStandIn() : await attachDesktopHost(context);
  await options.prepare?.(context, host);
  await context.addInitScript((focused) => {
    (window as { keloFocused?: boolean }).keloFocused = focused;
    document.hasFocus = () => (window as { keloFocused?: boolean }).keloFocused ?? true;
  }, options.focused ?? true);
  if (options.refreshToken !== undefined) host.secrets.set('refresh_token', options.refreshToken);
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.keloApp !== undefined);
  return { context, page, host };
}

/** Waits until the page's session status is `status`. */
export async function waitForSession(page: Page, status: string): Promise<void> {
  await page.waitForFunction(
    (wanted) => window.keloApp?.useSession.getState().status === wanted,
    status,
    { timeout: scaledMs(15_000) },
  );
}

export async function waitForOnline(page: Page): Promise<void> {
  await page.waitForFunction(
    () => window.keloApp?.useRealtime.getState().status === 'online',
    undefined,
    { timeout: scaledMs(15_000) },
  );
}

/** The read marks the page sent for `chatId`, on its socket or through REST. */
export function readMarks(host: HostStandIn, chatId: string): unknown[] {
  const frames = host
    .called('ws_send')
    .map((call) => JSON.parse(String(call.args.data)) as { type?: string; chatId?: string })
    .filter((frame) => frame.type === 'read' && frame.chatId === chatId);
  const posts = host.fetched
    .filter(
      (request) =>
        request.method === 'POST' && new URL(request.url).pathname === `/v1/chats/${chatId}/read`,
    )
    .map((request) => JSON.parse(request.body ?? 'null') as unknown);
  return [...frames, ...posts];
}

/**
 * Resolves once what the page did for the frames it has drawn so far (its effects, the requests
 * they sent) has reached the host: two more frames drawn, then a call through the bridge, whose
 * calls keep their order, has come back. No wall-clock window a slow machine could miss.
 */
export async function settledThroughHost(page: Page): Promise<void> {
  await framesLater(page);
  await page.evaluate(() => window.keloApp!.services().api.app.config());
}

/**
 * Resolves once a read mark for what the page shows now would have reached the host: a timer of
 * the mark's delay, set after the view's own, has run, and then the page has settled.
 */
export async function pastReadMarkDelay(page: Page): Promise<void> {
  // The view's effects, which start the mark's timer, have run once it has been drawn.
  await framesLater(page);
  await page.evaluate(
    (ms) => new Promise((done) => setTimeout(done, ms)),
    await page.evaluate(() => window.keloApp!.readMarkDelayMs),
  );
  await settledThroughHost(page);
}

/** The paths of the REST requests the page sent through the host, as "METHOD /path". */
export function restCalls(host: HostStandIn): string[] {
  return host.fetched.map((request) => `${request.method} ${new URL(request.url).pathname}`);
}
