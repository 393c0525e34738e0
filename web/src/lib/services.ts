// The services registry: one per page, created by the entry and reached everywhere through
// `services()`. It also owns the session's life: starting a stored session, adopting a fresh
// sign-in, and signing out on the server and locally.
import type { AuthResult, Me, Message } from '@kelo/shared';
import { CLIENT_VERSION_HEADER } from '@kelo/shared';
import type { QueryClient } from '@tanstack/react-query';
import type { Platform } from '../platform';
import { useDrafts, useHostDns, useSession, useSettings, useUi } from '../stores';
import { createApi, type Api } from './api';
import { ApiClient } from './apiClient';
import { ApiError } from './apiError';
import { applyAppConfig } from './appConfig';
import {
  chatInList,
  isNotOlder,
  keys,
  newestLoaded,
  patchChat,
  upsertMessage,
  type History,
} from './cache';
import { handleCallEvent, refreshCalls, resetCalls } from './calls';
import { createChatMembers } from './chatMembers';
import { LocalDb } from './db';
import { deviceId } from './deviceId';
import { createDispatcher, type Dispatcher, type DispatcherDeps } from './dispatcher';
import { E2ee, type E2eePayload } from './e2ee';
import { localOwner, type LocalOwner } from './localOwner';
import { Outbox } from './outbox';
import { createOutboxBridge } from './outboxBridge';
import { RealtimeClient, useRealtime, type RealtimeStatus } from './realtime';
import {
  API_URL,
  APP_VERSION,
  onBeforeServerChange,
  settleServerChangeAtLoad,
  WS_URL,
} from './serverAddress';
import { CredentialStoreError, SessionManager } from './session';
import { playTone } from './tones';

export const READ_MARK_DELAY_MS = 250;
const RESYNC_PAGE = 100;

/**
 * Refusals of the token refresh that end the session without anyone having ended it: a refresh
 * token spent twice (two pages or a reload racing a slow refresh) or one the server no longer
 * knows. The account's unsent messages and opened plaintexts stay for its next sign-in. Every
 * other end of a session (the user's own, a revocation from another device, a ban, a server
 * change) wipes them.
 */
const KEEPING_REFUSALS: ReadonlySet<string> = new Set(['refresh_reused', 'unauthorized']);

/** The part of the encryption service the core uses. */
export type E2eeService = Pick<
  E2ee,
  | 'init'
  | 'reset'
  | 'seal'
  | 'remember'
  | 'fileSecret'
  | 'open'
  | 'openAll'
  | 'canRead'
  | 'safetyNumberFor'
  | 'searchLocal'
  | 'forgetOpened'
>;

export interface Services {
  platform: Platform;
  api: Api;
  session: SessionManager;
  realtime: RealtimeClient;
  outbox: Outbox;
  db: LocalDb;
  e2ee: E2eeService;
  queryClient: QueryClient;
  bootstrap(): Promise<void>;
  completeSignIn(result: AuthResult): Promise<void>;
  signOut(): Promise<void>;
  /** Deletes the account on the server, then signs out in full; a refusal keeps the session. */
  removeAccount(): Promise<void>;
  markRead(chatId: string): void;
  editMessage(message: Message, text: string): Promise<Message>;
  /** Ends the session on this device only; completes whatever fails on the way. */
  signOutLocally(reason?: string): Promise<void>;
  /** Settles when every realtime event received so far has been applied (for tests). */
  eventsApplied(): Promise<void>;
}

/** What tests and later modules may put in place of the defaults. */
export interface ServicesOptions {
  apiUrl?: string;
  wsUrl?: string;
  e2ee?: E2eeService;
  hasFocus?: () => boolean;
  /** Default: the record in local storage. */
  localOwner?: LocalOwner;
  /** Runs before the first server call; default: the server-address hand-over at load. */
  settleServerChange?: () => Promise<void>;
  hooks?: Partial<
    Pick<DispatcherDeps, 'applyAppConfig' | 'playTone' | 'handleCallEvent'> & {
      refreshCalls: () => Promise<void>;
      resetCalls: () => Promise<void>;
    }
  >;
}

let registry: Services | undefined;

export function services(): Services {
  if (!registry) throw new Error('services are not initialised');
  return registry;
}

/** A failure that says nothing about the session: the server is unreachable or struggling. */
export function isTransient(failure: unknown): boolean {
  return failure instanceof ApiError && failure.isTransient;
}

/** Start-up failures that leave the offline splash with everything kept. */
function keepsSplash(failure: unknown): boolean {
  return isTransient(failure) || failure instanceof CredentialStoreError;
}

function documentHasFocus(): boolean {
  return typeof document !== 'undefined' && document.hasFocus();
}

export function createServices(
  platform: Platform,
  queryClient: QueryClient,
  db: LocalDb = new LocalDb(),
  options: ServicesOptions = {},
): Services {
  const hooks = {
    applyAppConfig,
    playTone,
    handleCallEvent,
    refreshCalls,
    resetCalls,
    ...options.hooks,
  };
  const client = new ApiClient(options.apiUrl ?? API_URL, (request) => platform.http(request), {
    [CLIENT_VERSION_HEADER]: APP_VERSION,
  });
  const api = createApi(client);
  const e2ee: E2eeService =
    options.e2ee ??
    new E2ee({
      api,
      secureStore: platform.secureStore,
      db,
      deviceId,
      members: createChatMembers({ queryClient, api }),
    });
  const session = new SessionManager(api, platform.secureStore, (reason) => {
    void endSession(reason, KEEPING_REFUSALS.has(reason));
  });
  const owner = options.localOwner ?? localOwner();
  const meId = () => useSession.getState().me?.id ?? null;

  let started = false;
  let pushToken: string | null = null;
  let signingOut: Promise<void> | null = null;
  /**
   * Set while the account is being deleted: the server ends every session of it, and the socket
   * closing for that or a refused refresh is no revocation to tell the user about.
   */
  let removingAccount = false;
  const readTimers = new Map<string, ReturnType<typeof setTimeout>>();

  const dispatcher: Dispatcher = createDispatcher({
    queryClient,
    platform,
    e2ee,
    outbox: { acknowledge: (clientMsgId) => outbox.acknowledge(clientMsgId) },
    realtime: { send: (event) => realtime.send(event) },
    realtimeStore: useRealtime,
    markRead,
    signOutLocally: (reason) => void signOutLocally(reason),
    applyAppConfig: hooks.applyAppConfig,
    playTone: hooks.playTone,
    handleCallEvent: hooks.handleCallEvent,
    hasFocus: options.hasFocus ?? documentHasFocus,
  });

  const realtime = new RealtimeClient({
    url: options.wsUrl ?? WS_URL,
    platform,
    getToken: () => session.getAccessToken(),
    onEvent: (event) => dispatcher.dispatch(event),
    onStatus,
    onAuthFailure: () => void signOutLocally('session_revoked'),
  });

  const bridge = createOutboxBridge({ queryClient, api, e2ee, meId });
  const outbox = new Outbox({
    db,
    api,
    realtime: {
      current: () => realtime.current(),
      sendMessage: (chatId, body) => realtime.sendMessage(chatId, body),
    },
    prepare: bridge.prepare,
    onSent: bridge.onSent,
  });

  // A refresh token belongs to the server that issued it.
  onBeforeServerChange(() => signOutLocally());

  function onStatus(status: RealtimeStatus): void {
    useRealtime.getState().setStatus(status);
    if (status !== 'online') return;
    outbox.flush().catch((failure: unknown) => console.error('outbox: flush failed', failure));
    void resync();
    hooks.refreshCalls().catch(() => {});
  }

  /** Brings the open chat's history up to date after the connection came back. */
  async function resync(): Promise<void> {
    void queryClient.invalidateQueries({ queryKey: keys.chats });
    const chatId = useUi.getState().activeChatId;
    if (chatId === null) return;
    let after = newestLoaded(queryClient, chatId)?.id ?? null;
    try {
      while (after !== null) {
        const page = await api.chats.history(chatId, { after, limit: RESYNC_PAGE });
        const opened = await e2ee.openAll(page.items);
        if (!started) return;
        for (const message of opened) upsertMessage(queryClient, message);
        after = page.nextCursor;
      }
    } catch (failure) {
      // The next online transition tries again.
      console.warn('resync ended early', failure);
    }
  }

  async function setUpEncryption(): Promise<void> {
    try {
      await e2ee.init();
    } catch (failure) {
      console.error('E2EE is unavailable on this device', failure);
    }
  }

  function adoptProfile(me: Me): void {
    try {
      owner.set(me.id);
    } catch (failure) {
      // Without a record nothing is kept at an unasked sign-out: the safe side.
      console.error('could not record whose local data this is', failure);
    }
    queryClient.setQueryData(keys.me, me);
    useSession.getState().signIn(me);
  }

  /**
   * Removes the kept outbox and plaintext copies (and the key pair): the record of their owner
   * goes first, so data left by a failure halfway belongs to nobody and the next sign-in wipes it.
   */
  async function wipeLocalData(): Promise<void> {
    owner.forget();
    await outbox.reset();
    await e2ee.reset();
  }

  function start(): void {
    if (started) return;
    started = true;
    realtime.start();
    outbox.restore().catch((failure: unknown) => console.error('outbox: restore failed', failure));
    void registerPush();
  }

  async function registerPush(): Promise<void> {
    try {
      if (!(await platform.push.supported())) return;
      const { fcm } = await api.push.config();
      if (fcm === null) return;
      const token = await platform.push.register(fcm);
      if (!token || !started) return;
      pushToken = token;
      await api.push.register(token);
    } catch (failure) {
      console.error('push registration failed', failure);
    }
  }

  async function bootstrap(): Promise<void> {
    if (platform.dns.supported) {
      try {
        await platform.dns.setMode(useSettings.getState().dns);
      } catch (failure) {
        // The host keeps its own default; the network settings show why.
        useHostDns
          .getState()
          .setStartupRefusal(failure instanceof Error ? failure.message : String(failure));
      }
    }
    // A stored address dropped at load ends that server's session before anything else runs.
    await (options.settleServerChange ?? settleServerChangeAtLoad)();
    if (!(await session.hasSession())) {
      useSession.getState().signOut();
      return;
    }
    try {
      const me = await api.me.get();
      const kept = owner.get();
      // Data recorded as another user's never meets this session.
      if (kept !== null && kept !== me.id) await wipeLocalData();
      await setUpEncryption();
      adoptProfile(me);
      start();
    } catch (failure) {
      if (keepsSplash(failure)) throw failure;
      // A refused refresh may be signing out with its own reason: that one stands.
      if (signingOut) await signingOut;
      if (useSession.getState().status === 'booting') await signOutLocally();
    }
  }

  async function completeSignIn(result: AuthResult): Promise<void> {
    // Kept data of anyone else goes before anything of this user is written; the same user's
    // stays, and its outbox is flushed once the session has started below.
    if (owner.get() !== result.user.id) await wipeLocalData();
    await session.adopt(result.tokens);
    await setUpEncryption();
    adoptProfile(result.user);
    start();
  }

  async function signOut(): Promise<void> {
    // The server closes this session's socket as it ends it: that is no revocation to report.
    realtime.stop();
    const token = pushToken;
    if (token !== null) await api.push.unregister(token).catch(() => {});
    await api.auth.logout().catch(() => {});
    await signOutLocally();
  }

  async function removeAccount(): Promise<void> {
    removingAccount = true;
    try {
      await api.me.remove();
    } catch (failure) {
      removingAccount = false;
      throw failure;
    }
    try {
      await signOut();
    } finally {
      removingAccount = false;
    }
  }

  function signOutLocally(reason?: string): Promise<void> {
    return endSession(reason, false);
  }

  /**
   * The local sign-out. `keep` keeps the outbox and the plaintext copies for the same user's next
   * sign-in, when their owner is on record; the refresh token and the key pair go either way.
   */
  function endSession(reason: string | undefined, keep: boolean): Promise<void> {
    // One at a time: the first reason stands, later callers wait for the same end.
    if (removingAccount) {
      reason = undefined;
      keep = false;
    }
    signingOut ??= runLocalSignOut(reason, keep && owner.get() !== null).finally(() => {
      signingOut = null;
    });
    return signingOut;
  }

  async function runLocalSignOut(reason: string | undefined, keep: boolean): Promise<void> {
    const step = async (what: string, work: () => unknown) => {
      try {
        await work();
      } catch (failure) {
        console.error(`sign-out: ${what} failed`, failure);
      }
    };
    started = false;
    pushToken = null;
    for (const timer of readTimers.values()) clearTimeout(timer);
    readTimers.clear();
    void hooks.resetCalls().catch(() => {});
    // The connection stops before the cache goes, so no event lands in an emptied cache.
    await step('stopping the realtime client', () => realtime.stop());
    dispatcher.reset();
    await step('deleting the refresh token', () => session.clear());
    await step('clearing the cache', () => queryClient.clear());
    if (keep) {
      outbox.suspend();
    } else {
      await step('forgetting whose local data this is', () => owner.forget());
      await step('emptying the outbox', () => outbox.reset());
    }
    await step('resetting encryption', () => e2ee.reset({ keepCopies: keep }));
    await step('resetting the view state', () => useUi.getState().reset());
    await step('forgetting unsent drafts', () => useDrafts.getState().reset());
    await step('forgetting typing and presence', () =>
      useRealtime.setState({ typing: {}, presence: {} }),
    );
    useSession.getState().signOut(reason ?? null);
  }

  function markRead(chatId: string): void {
    if (useSettings.getState().incognito) return;
    const pending = readTimers.get(chatId);
    if (pending !== undefined) clearTimeout(pending);
    readTimers.set(
      chatId,
      setTimeout(() => {
        readTimers.delete(chatId);
        sendReadMark(chatId);
      }, READ_MARK_DELAY_MS),
    );
  }

  function sendReadMark(chatId: string): void {
    const me = meId();
    if (me === null) return;
    const entry = chatInList(queryClient, chatId);
    const loaded = queryClient.getQueryData<History>(keys.messages(chatId))?.pages[0]?.items;
    const target = loaded?.find((item) => item.senderId !== me) ?? entry?.lastMessage ?? null;
    if (!target) return;
    if (
      entry &&
      entry.lastReadId !== null &&
      isNotOlder(entry.lastReadId, target.id) &&
      entry.unreadCount === 0
    ) {
      return;
    }
    patchChat(queryClient, chatId, (chat) => ({ ...chat, unreadCount: 0, lastReadId: target.id }));
    if (!realtime.send({ type: 'read', chatId, messageId: target.id })) {
      api.chats.read(chatId, target.id).catch(() => {});
    }
  }

  async function editMessage(message: Message, text: string): Promise<Message> {
    let answer: Message;
    if (message.kind === 'encrypted') {
      const me = meId();
      if (me === null) throw new Error('the profile is not loaded yet');
      const files = message.attachments.flatMap((attachment) => {
        const secret = e2ee.fileSecret(message.id, attachment.id);
        return secret ? [secret] : [];
      });
      const payload: E2eePayload = { v: 1, text, ...(files.length > 0 ? { files } : {}) };
      // The original client id: the envelopes' additional data names the message it was.
      const envelopes = await e2ee.seal(message.chatId, message.clientMsgId, me, payload);
      const edited = await api.messages.editEncrypted(message.id, envelopes);
      e2ee.remember(edited, payload);
      answer = { ...edited, body: text };
    } else {
      answer = await api.messages.edit(message.id, text);
    }
    upsertMessage(queryClient, answer);
    return answer;
  }

  registry = {
    platform,
    api,
    session,
    realtime,
    outbox,
    db,
    e2ee,
    queryClient,
    bootstrap,
    completeSignIn,
    signOut,
    removeAccount,
    markRead,
    editMessage,
    signOutLocally,
    eventsApplied: () => dispatcher.idle(),
  };
  return registry;
}
