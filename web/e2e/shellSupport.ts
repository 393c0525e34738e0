// What the application-shell suites share: one Chromium and one build of the real entry per
// file, a reset devserver per test, the page opened signed in or out on either platform, the
// shell's containers by name, and screenshots.
import { mkdir } from 'node:fs/promises';
import { resolve } from 'node:path';
import type { AppConfig } from '@kelo/shared';
import type { Browser, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect, inject } from 'vitest';
import { defaultAppConfig } from '../../devserver/src/state/appConfig';
import { ControlClient } from '../../devserver/src/testing/controlClient';
import { openApp, serveApp, type AppPage, type OpenAppOptions } from './appSupport';
import { launchChromium } from './support/browser';
import type { ServedPage } from './support/servePage';
import { stillScreenshot } from './support/stillScreenshot';
import { scaledMs } from '../../scripts/test-scale.mjs';

export const SCREENSHOTS = resolve(import.meta.dirname, '../../.test-artifacts/screenshots');
export const WIDE = { width: 1240, height: 820 };
export const COMPACT = { width: 390, height: 780 };

export const server = new ControlClient(inject('apiUrl'));

/** The devserver's own configuration, with the fields a test sets. */
export function appConfig(fields: Partial<AppConfig>): AppConfig {
  return { ...defaultAppConfig(inject('apiUrl')), ...fields };
}

export interface ShellOptions extends OpenAppOptions {
  /** The refresh token of a fresh account is stored (desktop platform) before the page starts. */
  account?: boolean;
  /** As `account`, and the messenger's view is shown before the test goes on. */
  signedIn?: boolean;
  /** Stored before the page starts, under `kelo.settings`. */
  settings?: Record<string, unknown>;
  /** Further local-storage entries before the page starts. */
  storage?: Record<string, string>;
  /** Opened below the page's address (a deep link in a tab), e.g. "join/AbCdEf12". */
  path?: string;
}

export interface ShellSuite {
  open(options?: ShellOptions): Promise<AppPage>;
}

/**
 * Registers the hooks of a suite; pages a test opened are closed after it. `media`: the fake
 * microphone and camera, and sound without a gesture.
 */
export function useShellSuite(serve: { deepLinks?: boolean; media?: boolean } = {}): ShellSuite {
  let browser: Browser | undefined;
  let served: ServedPage | undefined;
  let opened: AppPage[] = [];
  let phones = 0;

  beforeAll(async () => {
    browser = await launchChromium({ media: serve.media ?? false });
    served = await serveApp(inject('apiUrl'), serve.deepLinks);
    await mkdir(SCREENSHOTS, { recursive: true });
  });
  afterAll(async () => {
    await browser?.close();
    await served?.stop();
  });
  beforeEach(async () => {
    await server.reset();
  });
  afterEach(async () => {
    for (const app of opened) await app.context.close();
    opened = [];
    expect(await server.bugs()).toEqual([]);
  });

  return {
    async open(options = {}) {
      if (!browser || !served) throw new Error('the suite did not start');
      const {
        account = false,
        signedIn = false,
        settings,
        storage = {},
        path = '',
        ...rest
      } = options;
      let refreshToken = rest.refreshToken;
      if ((account || signedIn) && refreshToken === undefined) {
        phones += 1;
        const phone = `+7999123${String(phones).padStart(4, '0')}`;
        const account = await server.createAccount(phone, `user_${phones}_k`);
        refreshToken = account.tokens.refreshToken;
      }
      const entries = { ...storage };
      if (settings) entries['kelo.settings'] = JSON.stringify({ state: settings, version: 1 });
      const app = await openApp(browser, served.url + path, {
        ...rest,
        ...(refreshToken === undefined ? {} : { refreshToken }),
        prepare: async (context, host) => {
          // Only into the page's own origin, before its scripts run.
          await context.addInitScript((stored) => {
            if (location.protocol !== 'http:' || sessionStorage.getItem('kelo.test.seeded')) return;
            sessionStorage.setItem('kelo.test.seeded', '1');
            for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
          }, entries);
          await rest.prepare?.(context, host);
        },
      });
      opened.push(app);
      if (signedIn) await view(app.page, 'shell');
      return app;
    },
  };
}

/** Waits until the root view shows `name` (`splash`, `auth`, `shell`). */
export async function view(page: Page, name: string): Promise<void> {
  await page.locator(`[data-view="${name}"]`).waitFor({ timeout: scaledMs(15_000) });
}

/** One of the shell's own containers, by its `data-shell` name. */
export function part(page: Page, name: string): Locator {
  return page.locator(`[data-shell="${name}"]`);
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The container's box, in whole pixels, or null while it is not shown. */
export async function boxOf(locator: Locator): Promise<Box | null> {
  if ((await locator.count()) === 0) return null;
  const box = await locator.boundingBox();
  if (!box) return null;
  const { x, y, width, height } = box;
  return {
    x: Math.round(x),
    y: Math.round(y),
    width: Math.round(width),
    height: Math.round(height),
  };
}

/** Polls `read` every 100 ms for `timeout` ms, grown on a slower machine. */
export const poll = <T>(read: () => Promise<T> | T, timeout = 10_000) =>
  expect.poll(read, { timeout: scaledMs(timeout), interval: 100 });

/** Waits until the container's spring has brought it to `expected`. */
export async function settlesAt(locator: Locator, expected: Partial<Box>): Promise<void> {
  await poll(() => boxOf(locator)).toMatchObject(expected);
}

/** Runs in the page: the interface store's actions. */
export async function ui(page: Page, run: string, ...args: unknown[]): Promise<void> {
  await page.evaluate(
    ([name, values]) => {
      const state = window.keloApp!.useUi.getState() as unknown as Record<
        string,
        (...a: unknown[]) => void
      >;
      state[name]!(...values);
    },
    [run, args] as const,
  );
}

/** Saved once the picture has come to rest. */
export async function screenshot(page: Page, name: string): Promise<void> {
  await stillScreenshot(page, resolve(SCREENSHOTS, `shell-${name}.png`));
}
