// What the outbox and realtime end-to-end tests need beside the shared harness: their own test
// page, built for this run's devserver and served on 127.0.0.1, and a look at a chat's record.
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import type { ControlClient, ControlAccount } from '../../devserver/src/testing/controlClient';
import { servePage, type ServedPage } from './support/servePage';
import { scaledMs } from '../../scripts/test-scale.mjs';

const PAGE_ROOT = resolve(import.meta.dirname, 'outboxPage');

export function serveOutboxPage(apiUrl: string): Promise<ServedPage> {
  return servePage({ root: PAGE_ROOT, apiUrl });
}

export interface ChatRecord {
  messages: { clientMsgId: string; body: string | null; senderId: string | null }[];
  sends: { clientMsgId: string; via: 'rest' | 'realtime'; outcome: string; at: string }[];
}

export function chatRecord(server: ControlClient, chatId: string): Promise<ChatRecord> {
  return server.control('GET', `chats/${chatId}`) as Promise<ChatRecord>;
}

/** Hands the account's tokens to the page's session, as a finished sign-in does. */
export function adoptSession(page: Page, account: ControlAccount): Promise<void> {
  return page.evaluate((tokens) => window.keloOutbox!.session.adopt(tokens), account.tokens);
}

/** Waits, in the page, until the realtime status is `status`; `timeout` grows on a slow machine. */
export async function waitForStatus(page: Page, status: string, timeout = 15_000): Promise<void> {
  await page.waitForFunction((wanted) => window.keloOutbox!.realtime.current() === wanted, status, {
    timeout: scaledMs(timeout),
  });
}
