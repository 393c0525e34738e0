// The call engine over a scripted network and a scripted media server, for Vitest on fake
// timers. A test file mocks the tones with `toneLog` and calls `useCallHarness`.
import 'fake-indexeddb/auto';
import type { Call, CallJoinResponse } from '@kelo/shared';
import { QueryClient } from '@tanstack/react-query';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, vi } from 'vitest';
import { configureCalls, resetCalls, useCall } from '../lib/calls';
import { keys, type ChatList } from '../lib/cache';
import { LocalDb } from '../lib/db';
import { createServices, type E2eeService } from '../lib/services';
import { useSession, useSettings, useToasts, DEFAULT_SETTINGS } from '../stores';
import { chat, chatId, ME_ID, PEER_ID } from './chatFixtures';
import { deferred, FakeTransport, failure, json, type Deferred } from './fakeTransport';
import { FakeRoomClient } from './fakeRoom';
import { ME } from './fixtures';
import { NodePlatform } from './nodePlatform';
import { toneLog } from './toneLog';

export { ME_ID, PEER_ID };
export const DIRECT = chatId(1);
export const GROUP = chatId(2);
/** A chat the cached list does not hold. */
export const UNLISTED = chatId(3);
export const THIRD_ID = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a003';
export const START = Date.UTC(2026, 2, 1, 12, 0, 0);
export const MEDIA_URL = 'wss://media.kelo.test';

let callCounter = 0;

export function callRecord(chat: string, fields: Partial<Call> = {}): Call {
  callCounter += 1;
  return {
    id: `0191f3a2-7c1e-7a10-8d00-${String(callCounter).padStart(12, '0')}`,
    chatId: chat,
    kind: 'audio',
    startedBy: PEER_ID,
    startedAt: new Date(START).toISOString(),
    participants: [PEER_ID],
    ...fields,
  };
}

export function joinAnswer(call: Call): CallJoinResponse {
  return { call, url: MEDIA_URL, token: 'media-token' };
}

const E2EE: E2eeService = {
  init: () => Promise.resolve(),
  reset: () => Promise.resolve(),
  seal: () => Promise.resolve([]),
  remember: () => {},
  fileSecret: () => undefined,
  open: (message) => Promise.resolve(message),
  openAll: (messages) => Promise.resolve([...messages]),
  canRead: () => true,
  safetyNumberFor: () => Promise.resolve(null),
  searchLocal: () => Promise.resolve([]),
  forgetOpened: () => Promise.resolve(),
};

export interface CallHarness {
  transport: FakeTransport;
  platform: NodePlatform;
  rooms: FakeRoomClient;
  /** Tones started and stopped, in order. */
  tones: string[];
  /** Texts of the toasts shown, oldest first. */
  toasts(): string[];
  /** How many requests went to "METHOD /path". */
  sent(key: string): number;
  /** Answers calls to "METHOD /path" as the server would; returns the held answer when `hold`. */
  answerStart(chat: string, call?: Call): void;
  holdStart(chat: string): Deferred<ReturnType<typeof json>>;
  answerJoin(chat: string, call?: Call): void;
  /** What `document.hasFocus` answers (true at first). */
  setFocus(focused: boolean): void;
  /** Lets every pending promise and answer settle. */
  settle(): Promise<void>;
  /** Moves the fake clock and the timers. */
  advance(ms: number): Promise<void>;
}

const settleOnce = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Registers the hooks; the fields are ready inside each test. */
export function useCallHarness(): CallHarness {
  const harness = {} as CallHarness;
  const empty = { status: 204, headers: {}, body: '' };

  beforeEach(() => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
      now: START,
    });
    toneLog.length = 0;
    useToasts.setState({ toasts: [] });
    useSession.setState({ status: 'ready', me: ME, signedOutReason: null });
    useSettings.setState(structuredClone(DEFAULT_SETTINGS));
    useCall.setState({ enabled: true, ongoing: new Map(), incoming: null, active: null });
    const rtc = class {};
    vi.stubGlobal('RTCPeerConnection', rtc);
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: {
        getUserMedia: () => Promise.reject(new Error('no devices in tests')),
        getDisplayMedia: () => Promise.reject(new Error('no screens in tests')),
      },
    });
    const focus = vi.spyOn(document, 'hasFocus').mockReturnValue(true);

    const transport = new FakeTransport();
    const platform = new NodePlatform();
    platform.http = transport.send;
    const queryClient = new QueryClient();
    const list: ChatList = {
      chats: [chat(1, { type: 'direct', title: 'Борис' }), chat(2, { title: 'Команда' })],
    };
    queryClient.setQueryData(keys.chats, list);
    createServices(platform, queryClient, new LocalDb({ factory: new IDBFactory() }), {
      apiUrl: 'http://127.0.0.1:9',
      wsUrl: 'ws://127.0.0.1:9/v1/ws',
      e2ee: E2EE,
    });
    const rooms = new FakeRoomClient();
    rooms.local = { identity: `${ME_ID}.web`, name: 'Анна' };
    configureCalls({ roomClient: rooms.load, now: () => Date.now() });
    for (const chat of [DIRECT, GROUP, UNLISTED]) {
      transport.on(`POST /v1/chats/${chat}/call/leave`, () => empty);
      transport.on(`POST /v1/chats/${chat}/call/decline`, () => empty);
    }
    transport.on('GET /v1/calls', () => failure(500, 'internal'));

    Object.assign(harness, {
      transport,
      platform,
      rooms,
      tones: toneLog,
      setFocus: (focused: boolean) => focus.mockReturnValue(focused),
      toasts: () => useToasts.getState().toasts.map((toast) => toast.message),
      sent: (key: string) => transport.to(key).length,
      answerStart: (chat: string, call?: Call) =>
        transport.on(`POST /v1/chats/${chat}/call`, () =>
          json(
            200,
            joinAnswer(call ?? callRecord(chat, { startedBy: ME_ID, participants: [ME_ID] })),
          ),
        ),
      holdStart: (chat: string) => {
        const held = deferred<ReturnType<typeof json>>();
        transport.on(`POST /v1/chats/${chat}/call`, () => held.promise);
        return held;
      },
      answerJoin: (chat: string, call?: Call) =>
        transport.on(`POST /v1/chats/${chat}/call/join`, () =>
          json(200, joinAnswer(call ?? callRecord(chat, { participants: [PEER_ID, ME_ID] }))),
        ),
      settle: async () => {
        for (let i = 0; i < 5; i += 1) await settleOnce();
      },
      advance: async (ms: number) => {
        await vi.advanceTimersByTimeAsync(ms);
        for (let i = 0; i < 5; i += 1) await settleOnce();
      },
    } satisfies CallHarness);
  });

  afterEach(async () => {
    await resetCalls();
    for (const element of document.querySelectorAll('[data-call-audio]')) element.remove();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  return harness;
}
