// @vitest-environment happy-dom
// A peer's sealed message, opened by the real encryption service and shown by the bubble.
import 'fake-indexeddb/auto';
import { cleanup, render, screen } from '@testing-library/react';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cryptoReady, E2ee } from '../../lib/e2ee';
import type { OutboxFile } from '../../lib/db';
import { LocalDb } from '../../lib/db';
import type { Services } from '../../lib/services';
import { attachment, message, ME_ID, PEER_ID } from '../../testing/chatFixtures';
import { bubbleProps } from '../../testing/bubbleProps';
import { FakeKeyServer } from '../../testing/fakeKeyServer';
import { MemoryStore } from '../../testing/memoryStore';
import { TooltipProvider } from '../../ui';
import { RENDER_FAILED_TEXT } from './MessageBoundary';
import { MessageBubble, UNREADABLE_TEXT } from './MessageBubble';

/** The device whose service the bubble asks. */
const shown = vi.hoisted(() => ({ e2ee: null as E2ee | null }));
vi.mock('../../lib/services', () => ({
  services: () => ({ e2ee: shown.e2ee }) as unknown as Services,
}));

/** Both users' devices, their keys listed by one server. */
async function pair() {
  const server = new FakeKeyServer();
  const device = async (userId: string) => {
    const e2ee = new E2ee({
      api: server.api(userId, `0191f3a2-7c1e-7a10-8b2c-0000000d000${server.keys.length + 1}`),
      members: () => Promise.resolve([ME_ID, PEER_ID]),
      secureStore: new MemoryStore(),
      db: new LocalDb({ factory: new IDBFactory() }),
      deviceId: () => `device-${userId}`,
    });
    await e2ee.init();
    return e2ee;
  };
  return { peer: await device(PEER_ID), me: await device(ME_ID) };
}

beforeAll(() => cryptoReady());
afterEach(() => cleanup());

const sealed = attachment(1, { encrypted: true, fileName: 'file' });
const SOUND: OutboxFile = {
  attachmentId: sealed.id,
  name: 'отчёт.pdf',
  mime: 'application/pdf',
  size: 3,
  key: 'k'.repeat(43),
  nonce: 'n'.repeat(32),
  kind: 'file',
};

describe('a sealed message from a peer', () => {
  // A record that fails the check leaves the whole payload unread; the file stays the sealed card
  // the server names.
  it.each<[string, unknown, string, string]>([
    ['a sound file record', SOUND, 'вот файл', 'отчёт.pdf'],
    ['a type of a number', { ...SOUND, mime: 5 }, UNREADABLE_TEXT, 'file'],
    ['a name of an object', { ...SOUND, name: { text: 'x' } }, UNREADABLE_TEXT, 'file'],
    ['a size as text', { ...SOUND, size: '3' }, UNREADABLE_TEXT, 'file'],
    ['a waveform of a list', { ...SOUND, kind: 'voice', waveform: [1] }, UNREADABLE_TEXT, 'file'],
  ])('with %s shows in its bubble, never as a failure', async (_, record, body, card) => {
    const { peer, me } = await pair();
    const draft = message(7, {
      senderId: PEER_ID,
      kind: 'encrypted',
      body: null,
      attachments: [sealed],
    });
    const payload = { v: 1 as const, text: 'вот файл', files: [record as OutboxFile] };
    const envelopes = await peer.seal(draft.chatId, draft.clientMsgId, PEER_ID, payload);
    const opened = await me.open({ ...draft, envelopes });
    shown.e2ee = me;
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <TooltipProvider>
        <MessageBubble {...bubbleProps(opened, { meId: ME_ID })} />
      </TooltipProvider>,
    );
    logged.mockRestore();
    expect(screen.queryByText(RENDER_FAILED_TEXT)).toBeNull();
    expect(screen.getByText(body)).toBeTruthy();
    expect(document.querySelector('[data-file-card]')?.textContent).toContain(card);
  });
});
