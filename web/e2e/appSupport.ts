// The page's real entry built for this run's devserver and served on 127.0.0.1, with the host
// stand-in behind the desktop platform, for the client-core end-to-end tests.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { build } from 'vite';
import { loopbackOnly } from './support/browser';
import { injectFakeBridge } from './support/fakeBridge';
import { HostStandIn } from './support/hostStandIn';

const PAGE_ROOT = resolve(import.meta.dirname, 'appPage');

export interface ServedApp {
  url: string;
  stop(): Promise<void>;
}

export async function serveApp(apiUrl: string): Promise<ServedApp> {
  const outDir = await mkdtemp(join(tmpdir(), 'kelo-e2e-app-'));
  await build({
    configFile: false,
    root: PAGE_ROOT,
    envDir: false,
    logLevel: 'warn',
    mode: 'production',
    plugins: [react()],
    define: { 'import.meta.env.VITE_KELO_API_URL': JSON.stringify(apiUrl) },
    build: { outDir, emptyOutDir: true, minify: false },
  });
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    const file = join(outDir, path.endsWith('/') ? 'index.html' : path);
    readFile(file).then(
      (body) => {
        const type = extname(file) === '.js' ? 'text/javascript' : 'text/html; charset=utf-8';
        response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
        response.end(body);
      },
      () => {
        response.writeHead(404);
        response.end();
      },
    );
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    async stop() {
      await new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      });
      await rm(outDir, { recursive: true, force: true });
    },
  };
}

export interface AppPage {
  context: BrowserContext;
  page: Page;
  host: HostStandIn;
}

/**
 * A fresh browser context on the desktop platform whose credential store already holds
 * `refreshToken` (as after an earlier sign-in), and `focused` as the answer of
 * `document.hasFocus` (a headless page always reports the focus).
 */
export async function openApp(
  browser: Browser,
  url: string,
  options: { refreshToken?: string; focused?: boolean } = {},
): Promise<AppPage> {
  const context = await browser.newContext();
  await loopbackOnly(context);
  const host = new HostStandIn();
  await host.attach(context);
  await injectFakeBridge(context, {
    platform: 'linux',
    version: '6.1.0',
    arch: 'x86_64',
    family: 'unix',
    locale: 'ru-RU',
  });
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
    { timeout: 15_000 },
  );
}

export async function waitForOnline(page: Page): Promise<void> {
  await page.waitForFunction(
    () => window.keloApp?.useRealtime.getState().status === 'online',
    undefined,
    { timeout: 15_000 },
  );
}

/** The paths of the REST requests the page sent through the host, as "METHOD /path". */
export function restCalls(host: HostStandIn): string[] {
  return host.fetched.map((request) => `${request.method} ${new URL(request.url).pathname}`);
}
