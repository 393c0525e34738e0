// The call engine: the one media-server connection, the engine's tone, the two ring timers and
// the hidden audio elements that play everybody else. All of it runs on the page's event loop;
// a step that waited checks that its call or connection is still the current one before it
// changes anything, so a late answer or a late event of an old connection does nothing.
import {
  CALL_RING_TIMEOUT_SEC,
  type Call,
  type CallJoinResponse,
  type CallKind,
} from '@kelo/shared';
import { toast, useSession, useSettings } from '../../stores';
import { chatInList } from '../cache';
import { humanError } from '../humanError';
import { services } from '../services';
import { playTone } from '../tones';
import { deviceError, failureName, mediaSupported } from './devices';
import { roomOptions, screenShareParams } from './options';
import { participantView } from './participants';
import type { ScreenShareOptions } from './presets';
import type {
  LocalRoomParticipant,
  MediaTrack,
  RemoteRoomParticipant,
  Room,
  RoomClient,
  RoomEventName,
} from './room';
import { useCall, type ActiveCall } from './store';

export const PROVISIONAL_CALL_ID = '00000000-0000-7000-8000-000000000000';
const RING_TIMEOUT_MS = CALL_RING_TIMEOUT_SEC * 1000;

export const CALL_TEXTS = {
  unsupported: 'Звонки не поддерживаются на этом устройстве',
  busy: 'Сначала завершите текущий звонок',
  ended: 'Звонок завершён',
  noAnswer: 'Абонент не ответил',
  screenShareFailed: 'Не удалось начать демонстрацию экрана',
} as const;

export interface CallsConfig {
  /** Loads the media-server client; by default the LiveKit client, at the first connection. */
  roomClient: () => Promise<RoomClient>;
  /** Milliseconds since the epoch. */
  now: () => number;
}

const config: CallsConfig = {
  roomClient: () => import('./livekitRoom').then((module) => module.livekitClient),
  now: () => Date.now(),
};

/** Puts a scripted media-server client or clock in place; tests and test pages call it first. */
export function configureCalls(options: Partial<CallsConfig>): void {
  Object.assign(config, options);
}

/** The current connection; at most one. */
let room: Room | null = null;
/** Connections whose `connect` succeeded: only they can end a call by disconnecting. */
const established = new WeakSet<Room>();
let vp9 = false;
/** The start or join that set up the active call; a new object per attempt, none once torn down. */
let attempt: object | null = null;
/** Counts the calls begun, so a tear-down that ends late knows whether its call is still shown. */
let callsBegun = 0;
let stopTone: (() => void) | null = null;
let ringTimer: ReturnType<typeof setTimeout> | null = null;
let incomingTimer: ReturnType<typeof setTimeout> | null = null;
/** Hidden audio elements, by participant identity and track id joined by a colon. */
const audioElements = new Map<string, HTMLMediaElement>();

const meId = () => useSession.getState().me?.id ?? '';

function patchActive(patch: Partial<ActiveCall>): void {
  useCall.getState().patchActive(patch);
}

function leaveQuietly(chatId: string): void {
  services()
    .api.calls.leave(chatId)
    .catch(() => {});
}

// Tones: the engine keeps one of its own going at most, so a ringback replaces a ringtone.

export function playEngineTone(kind: 'ringback' | 'ringtone'): void {
  stopEngineTone();
  stopTone = playTone(kind);
}

function stopEngineTone(): void {
  stopTone?.();
  stopTone = null;
}

function clearRingTimer(): void {
  if (ringTimer !== null) clearTimeout(ringTimer);
  ringTimer = null;
}

// The participant view and the phase rules.

/** Rebuilds the active call's view of the connection. */
export function sync(): void {
  const active = useCall.getState().active;
  if (!room || !active) return;
  const local = room.localParticipant;
  const participants = [
    participantView(local, true),
    ...room.remoteParticipants.map((participant) => participantView(participant, false)),
  ];
  const myUserId = participants[0]?.userId;
  // My own other devices in the call do not answer it.
  const someoneElse = participants.some((p) => !p.isLocal && p.userId !== myUserId);
  let { phase, connectedAt } = active;
  if (room.state === 'reconnecting' || room.state === 'signalReconnecting') {
    phase = 'reconnecting';
  } else if (room.state === 'connected') {
    phase = someoneElse || connectedAt !== null ? 'connected' : 'ringing';
  }
  if (phase === 'connected' && connectedAt === null) {
    connectedAt = config.now();
    clearRingTimer();
    stopEngineTone();
  }
  const pinned =
    active.pinned !== null && participants.some((p) => p.identity === active.pinned)
      ? active.pinned
      : null;
  patchActive({
    phase,
    connectedAt,
    participants,
    pinned,
    micOn: local.microphoneEnabled,
    cameraOn: local.cameraEnabled,
    screen: local.screenShareEnabled ? active.screen : null,
    audioBlocked: !room.canPlaybackAudio,
  });
}

// Hidden audio elements: the others' sound plays through them, never through the video views.

const audioKey = (participant: RemoteRoomParticipant, track: MediaTrack) =>
  `${participant.identity}:${track.id}`;

function addAudio(track: MediaTrack, participant: RemoteRoomParticipant): void {
  const key = audioKey(participant, track);
  const element = track.attach();
  element.setAttribute('data-call-audio', key);
  element.hidden = true;
  const speaker = useSettings.getState().devices.speaker;
  if (speaker && typeof element.setSinkId === 'function') {
    try {
      element.setSinkId(speaker).catch(() => {});
    } catch {
      // The default output plays it then.
    }
  }
  document.body.append(element);
  audioElements.get(key)?.remove();
  audioElements.set(key, element);
}

function removeAudio(track: MediaTrack, participant: RemoteRoomParticipant): void {
  const key = audioKey(participant, track);
  track.detach();
  audioElements.get(key)?.remove();
  audioElements.delete(key);
}

// Connecting and tearing down.

const SYNCING_EVENTS: readonly RoomEventName[] = [
  'participantDisconnected',
  'trackMuted',
  'trackUnmuted',
  'localTrackPublished',
  'localTrackUnpublished',
  'activeSpeakersChanged',
  'connectionQualityChanged',
  'reconnecting',
  'signalReconnecting',
  'reconnected',
  'audioPlaybackStatusChanged',
];

function listen(next: Room): void {
  const current = () => room === next;
  const synced = () => {
    if (current()) sync();
  };
  next.on('participantConnected', (participant) => {
    if (!current()) return;
    const volume = useCall.getState().active?.volume ?? 1;
    if (volume !== 1) participant.setVolume(volume, 'microphone');
    sync();
  });
  next.on('trackSubscribed', (track, participant) => {
    if (!current()) return;
    if (track.kind === 'audio') addAudio(track, participant);
    sync();
  });
  next.on('trackUnsubscribed', (track, participant) => {
    if (!current()) return;
    if (track.kind === 'audio') removeAudio(track, participant);
    sync();
  });
  for (const event of SYNCING_EVENTS) next.on(event, synced);
  next.on('mediaDevicesError', (failure) => {
    if (current()) toast(deviceError(failure), 'error');
  });
  next.on('disconnected', () => {
    // A connection that fails while connecting reports it through `connect` instead.
    if (!current() || !established.has(next)) return;
    void teardown();
    toast(CALL_TEXTS.ended, 'info');
  });
}

async function turnOn(target: Room, enable: () => Promise<void>): Promise<void> {
  try {
    await enable();
  } catch (failure) {
    if (room === target) toast(deviceError(failure), 'error');
  }
}

/**
 * Connects the active call with the server's answer. Returns quietly when the call was left
 * meanwhile; a failure of the connection itself rejects.
 */
export async function connect(answer: CallJoinResponse, video: boolean): Promise<void> {
  const mine = attempt;
  if (mine === null) return;
  const client = await config.roomClient();
  if (attempt !== mine) return;
  vp9 = client.canSendVp9();
  const next = client.createRoom(roomOptions(useSettings.getState(), vp9));
  room = next;
  listen(next);
  patchActive({ call: answer.call, phase: 'connecting' });
  try {
    await next.connect(answer.url, answer.token);
  } catch (failure) {
    // Hanging up cancels a connection still being made: that is no failure.
    if (room === next) throw failure;
    return;
  }
  if (room !== next) return;
  established.add(next);
  const local = next.localParticipant;
  await turnOn(next, () => local.setMicrophoneEnabled(true));
  if (video && room === next) await turnOn(next, () => local.setCameraEnabled(true));
  if (room !== next) return;
  await next.startAudio().catch(() => {});
  if (room === next) sync();
}

/**
 * Leaves the connection and forgets the active call; the incoming call stays. Tear-downs may
 * overlap (a `call.ended` or a sign-out during a hang-up): each clears only what belonged to
 * the call that was active when it began, never a call begun while it waited.
 */
export async function teardown(): Promise<void> {
  clearRingTimer();
  stopEngineTone();
  attempt = null;
  const call = callsBegun;
  // Forgotten first, so whatever the old connection still reports is ignored.
  const old = room;
  room = null;
  const elements = [...audioElements.values()];
  audioElements.clear();
  if (old) {
    old.removeAllListeners();
    await old.disconnect().catch(() => {});
  }
  for (const element of elements) element.remove();
  // Cleared last: the busy check holds while the old connection closes.
  if (callsBegun === call) useCall.getState().setActive(null);
}

// Starting, joining and leaving.

function busy(): boolean {
  if (!useCall.getState().active) return false;
  toast(CALL_TEXTS.busy, 'info');
  return true;
}

function begin(call: Call, video: boolean, connectedAt: number | null): object {
  const mine = {};
  attempt = mine;
  callsBegun += 1;
  useCall.getState().setActive({
    call,
    phase: 'connecting',
    connectedAt,
    minimized: false,
    micOn: true,
    cameraOn: video,
    screen: null,
    participants: [],
    audioBlocked: false,
    pinned: null,
    volume: 1,
  });
  return mine;
}

/**
 * A start or join that failed: the call is torn down and the failure shown. When the server
 * had already put the user in the call, it is told the user left, as on hanging up.
 */
async function failed(mine: object, failure: unknown, answeredIn: string | null): Promise<void> {
  if (attempt !== mine) return;
  await teardown();
  toast(humanError(failure), 'error');
  if (answeredIn !== null) leaveQuietly(answeredIn);
}

/**
 * The server answered an attempt given up meanwhile: it holds the user in the chat's call,
 * which would ring the others on, so the user leaves it unless a newer call there took over.
 */
function leaveAbandoned(chatId: string): void {
  if (useCall.getState().active?.call.chatId !== chatId) leaveQuietly(chatId);
}

function provisionalCall(chatId: string, kind: CallKind): Call {
  return {
    id: PROVISIONAL_CALL_ID,
    chatId,
    kind,
    startedBy: meId(),
    startedAt: new Date(config.now()).toISOString(),
    participants: [],
  };
}

function startRingTimer(chatId: string): void {
  clearRingTimer();
  ringTimer = setTimeout(() => {
    ringTimer = null;
    ringTimedOut(chatId);
  }, RING_TIMEOUT_MS);
}

function ringTimedOut(chatId: string): void {
  const active = useCall.getState().active;
  if (!active || active.call.chatId !== chatId || active.phase === 'connected') return;
  if (chatInList(services().queryClient, chatId)?.type === 'direct') {
    toast(CALL_TEXTS.noAnswer, 'info');
    void hangup();
  } else {
    // A group call stays open for whoever comes later.
    stopEngineTone();
  }
}

/** Starts a call in the chat, or joins the one already going on there. */
export async function startCall(chatId: string, kind: CallKind): Promise<void> {
  if (busy()) return;
  if (!mediaSupported()) {
    toast(CALL_TEXTS.unsupported, 'error');
    return;
  }
  const ongoing = useCall.getState().ongoing.get(chatId);
  if (ongoing) {
    await joinCall(ongoing, kind === 'video');
    return;
  }
  const video = kind === 'video';
  const mine = begin(provisionalCall(chatId, kind), video, null);
  let answeredIn: string | null = null;
  try {
    const answer = await services().api.calls.start(chatId, kind);
    if (attempt !== mine) {
      leaveAbandoned(chatId);
      return;
    }
    answeredIn = answer.call.chatId;
    playEngineTone('ringback');
    startRingTimer(chatId);
    await connect(answer, video);
  } catch (failure) {
    await failed(mine, failure, answeredIn);
  }
}

/** Joins a call: answering the incoming one, or joining one in progress. */
export async function joinCall(call: Call, video: boolean): Promise<void> {
  if (!mediaSupported()) {
    toast(CALL_TEXTS.unsupported, 'error');
    // Answered where it cannot be taken: it stops ringing here and the caller hears so.
    if (useCall.getState().incoming?.id === call.id) declineCall(call);
    return;
  }
  dismissIncoming();
  if (busy()) return;
  const mine = begin(call, video, call.participants.length > 0 ? config.now() : null);
  let answeredIn: string | null = null;
  try {
    const answer = await services().api.calls.join(call.chatId);
    if (attempt !== mine) {
      leaveAbandoned(call.chatId);
      return;
    }
    answeredIn = answer.call.chatId;
    await connect(answer, video);
  } catch (failure) {
    await failed(mine, failure, answeredIn);
  }
}

export async function hangup(): Promise<void> {
  const active = useCall.getState().active;
  // Without an attempt the call shown is already being torn down: it is left once.
  if (!active || attempt === null) return;
  await teardown();
  playTone('hangup');
  leaveQuietly(active.call.chatId);
}

// The incoming call.

/** Shows a call ringing on this device, with the ringtone when the settings want it. */
export function ringIncoming(call: Call): void {
  useCall.getState().setIncoming(call);
  if (useSettings.getState().ringtone) playEngineTone('ringtone');
  if (incomingTimer !== null) clearTimeout(incomingTimer);
  incomingTimer = setTimeout(() => {
    incomingTimer = null;
    dismissIncoming();
  }, RING_TIMEOUT_MS);
}

export function dismissIncoming(): void {
  if (incomingTimer !== null) clearTimeout(incomingTimer);
  incomingTimer = null;
  const { incoming, setIncoming } = useCall.getState();
  if (incoming) stopEngineTone();
  setIncoming(null);
}

export function declineCall(call: Call): void {
  dismissIncoming();
  services()
    .api.calls.decline(call.chatId)
    .catch(() => {});
}

// Controls of the active call.

/** Flips a local device; `flip` gets the local participant and does it. */
async function toggle(flip: (local: LocalRoomParticipant) => Promise<void>): Promise<void> {
  const target = room;
  if (!target) return;
  await turnOn(target, () => flip(target.localParticipant));
  sync();
}

export function toggleMic(): Promise<void> {
  return toggle((local) => local.setMicrophoneEnabled(!local.microphoneEnabled));
}

export function toggleCamera(): Promise<void> {
  return toggle((local) => local.setCameraEnabled(!local.cameraEnabled));
}

export async function startScreenShare(options: ScreenShareOptions): Promise<void> {
  const target = room;
  if (!target) return;
  try {
    await target.localParticipant.setScreenShareEnabled(true, screenShareParams(options, vp9));
    if (room === target) patchActive({ screen: options });
  } catch (failure) {
    // A closed system picker is the user's answer, not a failure.
    if (room === target && failureName(failure) !== 'NotAllowedError') {
      toast(CALL_TEXTS.screenShareFailed, 'error');
    }
  }
  sync();
}

export async function stopScreenShare(): Promise<void> {
  const target = room;
  if (!target) return;
  await target.localParticipant.setScreenShareEnabled(false).catch(() => {});
  sync();
}

export async function enableAudioPlayback(): Promise<void> {
  const target = room;
  if (!target) return;
  await target.startAudio().catch(() => {});
  sync();
}

export function setPinned(identity: string | null): void {
  patchActive({ pinned: identity });
}

export function setMinimized(minimized: boolean): void {
  patchActive({ minimized });
}

/** The others' playback volume, 0 to 1; a newcomer gets it on the microphone only. */
export function setCallVolume(volume: number): void {
  const clamped = Math.min(1, Math.max(0, volume));
  patchActive({ volume: clamped });
  for (const participant of room?.remoteParticipants ?? []) {
    participant.setVolume(clamped, 'microphone');
    participant.setVolume(clamped, 'screenShareAudio');
  }
}

// The client core's side.

/** Reloads whether calls are offered and the calls going on; a failure keeps what was known. */
export async function refreshCalls(): Promise<void> {
  try {
    const state = await services().api.calls.state();
    useCall.getState().setEnabled(state.enabled);
    useCall.getState().setOngoing(state.calls);
  } catch {
    // Calls are optional: the buttons stay as they were.
  }
}

/** Local sign-out: leaves everything and forgets all call state. */
export async function resetCalls(): Promise<void> {
  dismissIncoming();
  const closing = teardown();
  useCall.getState().setOngoing([]);
  useCall.getState().setEnabled(false);
  await closing;
}
