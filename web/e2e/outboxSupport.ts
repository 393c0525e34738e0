// What the outbox and realtime end-to-end tests need beside the shared harness: their own test
// page, built for this run's devserver and served on 127.0.0.1, and accounts with a chat.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import type { AuthTokens } from '@kelo/shared';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import type { Devserver } from './support/devserver';

const PAGE_ROOT = resolve(import.meta.dirname, 'outboxPage');

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
};

export interface ServedPage {
  url: string;
  stop(): Promise<void>;
}

/** Builds the outbox test page against `apiUrl` and serves it on a free loopback port. */
export async function serveOutboxPage(apiUrl: string): Promise<ServedPage> {
  const outDir = await mkdtemp(join(tmpdir(), 'kelo-e2e-outbox-'));
  await build({
    configFile: false,
    root: PAGE_ROOT,
    envDir: false,
    logLevel: 'warn',
    mode: 'production',
    define: { 'import.meta.env.VITE_KELO_API_URL': JSON.stringify(apiUrl) },
    build: { outDir, emptyOutDir: true, minify: false },
  });
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    const file = join(outDir, path.endsWith('/') ? 'index.html' : path);
    readFile(file).then(
      (body) => {
        response.writeHead(200, {
          'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
          'Cache-Control': 'no-store',
        });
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

export async function openOutboxPage(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await waitForOutboxPage(page);
}

export async function waitForOutboxPage(page: Page): Promise<void> {
  await page.waitForFunction(
    () => window.keloOutbox !== undefined || window.keloOutboxStartFailure,
  );
  const failure = await page.evaluate(() => window.keloOutboxStartFailure);
  if (failure) throw new Error(`the outbox test page did not start: ${failure}`);
}

export interface Account {
  userId: string;
  tokens: AuthTokens;
}

/** An account with a finished profile and a signed-in session, made through the control API. */
export async function createAccount(
  server: Devserver,
  phone: string,
  username: string,
): Promise<Account> {
  const created = (await server.control('POST', 'users', {
    phone,
    username,
    displayName: username,
    session: true,
  })) as { user: { id: string }; session: { tokens: AuthTokens } };
  return { userId: created.user.id, tokens: created.session.tokens };
}

export async function createChat(server: Devserver, memberIds: string[]): Promise<string> {
  const created = (await server.control('POST', 'chats', { memberIds })) as {
    chat: { id: string };
  };
  return created.chat.id;
}

export interface ChatRecord {
  messages: { clientMsgId: string; body: string | null; senderId: string | null }[];
  sends: { clientMsgId: string; via: 'rest' | 'realtime'; outcome: string }[];
}

export function chatRecord(server: Devserver, chatId: string): Promise<ChatRecord> {
  return server.control('GET', `chats/${chatId}`) as Promise<ChatRecord>;
}

/** Hands the account's tokens to the page's session, as a finished sign-in does. */
export function adoptSession(page: Page, account: Account): Promise<void> {
  return page.evaluate((tokens) => window.keloOutbox!.session.adopt(tokens), account.tokens);
}

/** Waits, in the page, until the realtime status is `status`. */
export async function waitForStatus(page: Page, status: string, timeout = 15_000): Promise<void> {
  await page.waitForFunction((wanted) => window.keloOutbox!.realtime.current() === wanted, status, {
    timeout,
  });
}
