// A scripted media-server client for the call engine's tests and the test pages. A test plays
// the media server: it decides whether a connection succeeds, fails or hangs, and makes
// participants join, leave, speak, mute, share screens and lose quality. Every room records
// what the engine asked of it. In a browser its video tracks are real (the camera from the
// web view's capture, everything else drawn on a canvas), so video views show pictures.
import { deferred, type Deferred } from './fakeTransport';
import type { RoomOptions, ScreenShareParams } from '../lib/calls/options';
import type {
  AudioSource,
  ConnectionQuality,
  ConnectionState,
  LocalRoomParticipant,
  MediaTrack,
  RemoteRoomParticipant,
  Room,
  RoomClient,
  RoomEventName,
  RoomEvents,
  RoomParticipant,
  TrackPublication,
  TrackSource,
} from '../lib/calls/room';

export type ConnectPlan = 'succeed' | 'fail' | 'hang';
type Device = 'microphone' | 'camera' | 'screenShare';
type PublishedSource = TrackSource | 'microphone';
/** Who the local participant is. */
export interface LocalInfo {
  identity: string;
  name: string;
  metadata?: string;
}
/** A live video track and how to end it. */
type Picture = { track: MediaStreamTrack; stop(): void };

let trackCounter = 0;

export class FakeTrack implements MediaTrack {
  readonly id: string;
  readonly elements = new Set<HTMLMediaElement>();

  constructor(
    readonly kind: 'audio' | 'video',
    readonly label: string,
    private readonly media?: Picture,
  ) {
    trackCounter += 1;
    this.id = `TR_${trackCounter}`;
  }

  attach(element?: HTMLMediaElement): HTMLMediaElement {
    const target = element ?? document.createElement(this.kind);
    if (this.media && typeof MediaStream === 'function') {
      target.srcObject = new MediaStream([this.media.track]);
    }
    this.elements.add(target);
    return target;
  }

  detach(element?: HTMLMediaElement): void {
    for (const target of element ? [element] : [...this.elements]) {
      if (this.media) target.srcObject = null;
      this.elements.delete(target);
    }
  }

  stop(): void {
    this.media?.stop();
  }
}

function hueOf(text: string): number {
  let hash = 0;
  for (const char of text) hash = (hash * 31 + char.charCodeAt(0)) % 360;
  return hash;
}

/** A moving picture with a label, or nothing where the web view cannot capture a canvas. */
function canvasVideo(label: string): Picture | undefined {
  if (typeof document === 'undefined') return undefined;
  const canvas = document.createElement('canvas');
  canvas.width = 640;
  canvas.height = 360;
  const context = canvas.getContext('2d');
  if (!context || typeof canvas.captureStream !== 'function') return undefined;
  const hue = hueOf(label);
  let frame = 0;
  const draw = () => {
    frame += 1;
    context.fillStyle = `hsl(${hue} 55% 32%)`;
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = `hsl(${hue} 70% 70%)`;
    context.fillRect((frame * 8) % canvas.width, canvas.height - 24, 80, 12);
    context.fillStyle = '#fff';
    context.font = '32px sans-serif';
    context.fillText(label, 24, 56);
  };
  draw();
  const timer = setInterval(draw, 100);
  const track = canvas.captureStream(10).getVideoTracks()[0];
  if (!track) {
    clearInterval(timer);
    return undefined;
  }
  return {
    track,
    stop: () => {
      clearInterval(timer);
      track.stop();
    },
  };
}

/** The web view's camera (a fake device in tests), else a canvas. */
async function cameraVideo(label: string): Promise<Picture | undefined> {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ video: true });
    const track = stream.getVideoTracks()[0];
    if (track) return { track, stop: () => track.stop() };
  } catch {
    // No camera here: draw one.
  }
  return canvasVideo(label);
}

function failure(name: string): Error {
  return typeof DOMException === 'function'
    ? new DOMException(`${name} (scripted)`, name)
    : Object.assign(new Error(`${name} (scripted)`), { name });
}

class FakePublication implements TrackPublication {
  muted = false;

  constructor(readonly track: FakeTrack | undefined) {}

  get videoTrack(): FakeTrack | undefined {
    return this.track?.kind === 'video' ? this.track : undefined;
  }
}

export class FakeParticipant implements RoomParticipant {
  speaking = false;
  connectionQuality: ConnectionQuality = 'good';
  readonly publications = new Map<PublishedSource, FakePublication>();

  constructor(
    protected readonly room: FakeRoom,
    readonly identity: string,
    readonly name: string,
    readonly metadata: string | undefined,
  ) {}

  get microphoneEnabled(): boolean {
    const microphone = this.publications.get('microphone');
    return microphone !== undefined && !microphone.muted;
  }

  publication(source: TrackSource): TrackPublication | undefined {
    return this.publications.get(source);
  }

  protected publish(source: PublishedSource, track: FakeTrack | undefined): FakePublication {
    const publication = new FakePublication(track);
    this.publications.get(source)?.track?.stop();
    this.publications.set(source, publication);
    return publication;
  }

  protected unpublish(source: PublishedSource): FakePublication | undefined {
    const publication = this.publications.get(source);
    publication?.track?.stop();
    this.publications.delete(source);
    return publication;
  }
}

export interface JoinOptions {
  name?: string;
  metadata?: string;
  /** Default true. */
  microphone?: boolean;
  camera?: boolean;
}

export class FakeRemote extends FakeParticipant implements RemoteRoomParticipant {
  readonly volumes: Partial<Record<AudioSource, number>> = {};

  setVolume(volume: number, source: AudioSource): void {
    this.volumes[source] = volume;
    this.room.asked.push(`volume ${this.identity} ${source} ${volume}`);
  }

  /** Publishes a track the local participant then subscribes to. */
  add(source: PublishedSource): FakeTrack {
    const audio = source === 'microphone' || source === 'screenShareAudio';
    const label = `${this.name || this.identity} · ${source}`;
    const track = new FakeTrack(
      audio ? 'audio' : 'video',
      label,
      audio ? undefined : canvasVideo(label),
    );
    this.publish(source, track);
    this.room.emit('trackSubscribed', track, this);
    return track;
  }

  remove(source: PublishedSource): void {
    const publication = this.unpublish(source);
    if (publication?.track) this.room.emit('trackUnsubscribed', publication.track, this);
  }

  setMuted(source: PublishedSource, muted: boolean): void {
    const publication = this.publications.get(source);
    if (!publication) throw new Error(`${this.identity} publishes no ${source}`);
    publication.muted = muted;
    this.room.emit(muted ? 'trackMuted' : 'trackUnmuted');
  }

  /** What leaving does to the local side: every track goes, then the participant. */
  removeAll(): void {
    for (const source of [...this.publications.keys()]) this.remove(source);
  }
}

export class FakeLocal extends FakeParticipant implements LocalRoomParticipant {
  /** Failure names planned for the next time a device is turned on. */
  readonly planned: Partial<Record<Device, string>> = {};
  /** What each screen share was started with. */
  readonly screenShares: ScreenShareParams[] = [];

  get cameraEnabled(): boolean {
    return this.publications.has('camera');
  }

  get screenShareEnabled(): boolean {
    return this.publications.has('screenShare');
  }

  /** The next time `device` is turned on, it fails with the failure name `name`. */
  failNext(device: Device, name: string): void {
    this.planned[device] = name;
  }

  setMicrophoneEnabled(enabled: boolean): Promise<void> {
    return this.turn('microphone', enabled, async () => {
      this.publish('microphone', new FakeTrack('audio', 'microphone'));
      await Promise.resolve();
    });
  }

  setCameraEnabled(enabled: boolean): Promise<void> {
    return this.turn('camera', enabled, async () => {
      const video = await cameraVideo(`${this.name || 'Вы'} · camera`);
      this.publish('camera', new FakeTrack('video', 'camera', video));
    });
  }

  setScreenShareEnabled(enabled: boolean, params?: ScreenShareParams): Promise<void> {
    return this.turn('screenShare', enabled, async () => {
      if (params) this.screenShares.push(params);
      this.publish('screenShare', new FakeTrack('video', 'screen', canvasVideo('Мой экран')));
      if (params?.capture.audio) this.publish('screenShareAudio', new FakeTrack('audio', 'sound'));
      await Promise.resolve();
    });
  }

  /** The user ended the share from the web view's own controls. */
  endShareFromBrowser(): void {
    this.unpublish('screenShare');
    this.unpublish('screenShareAudio');
  }

  private async turn(device: Device, enabled: boolean, on: () => Promise<void>): Promise<void> {
    this.room.asked.push(`${device} ${enabled ? 'on' : 'off'}`);
    const planned = this.planned[device];
    if (enabled && planned !== undefined) {
      delete this.planned[device];
      throw failure(planned);
    }
    if (enabled) await on();
    else {
      this.unpublish(device);
      if (device === 'screenShare') this.unpublish('screenShareAudio');
    }
    this.room.emit(enabled ? 'localTrackPublished' : 'localTrackUnpublished');
  }
}

type Handlers = { [E in RoomEventName]?: RoomEvents[E][] };

export class FakeRoom implements Room {
  state: ConnectionState = 'disconnected';
  canPlaybackAudio = true;
  /** What the engine asked, in order ("connect wss://…", "microphone on", "disconnect", …). */
  readonly asked: string[] = [];
  readonly localParticipant: FakeLocal;
  private remotes: FakeRemote[] = [];
  private handlers: Handlers = {};
  private pendingConnect: { resolve(): void; reject(failure: Error): void } | null = null;
  private refusedAudioStarts = 0;
  private heldDisconnect: Deferred<void> | null = null;

  constructor(
    readonly options: RoomOptions,
    private readonly plan: ConnectPlan,
    local: LocalInfo,
  ) {
    this.localParticipant = new FakeLocal(this, local.identity, local.name, local.metadata);
  }

  get remoteParticipants(): readonly FakeRemote[] {
    return this.remotes;
  }

  get listenerCount(): number {
    return Object.values(this.handlers).reduce((sum, list) => sum + list.length, 0);
  }

  connect(url: string, _token: string): Promise<void> {
    this.asked.push(`connect ${url}`);
    this.state = 'connecting';
    return new Promise<void>((resolve, reject) => {
      this.pendingConnect = { resolve, reject };
      if (this.plan === 'succeed') queueMicrotask(() => this.completeConnect());
      if (this.plan === 'fail') queueMicrotask(() => this.failConnect());
    });
  }

  /** Lets a hanging connection succeed. */
  completeConnect(): void {
    const pending = this.take();
    this.state = 'connected';
    pending.resolve();
  }

  /** Lets a hanging connection fail, the way the client does: disconnected, then the rejection. */
  failConnect(): void {
    const pending = this.take();
    this.state = 'disconnected';
    this.emit('disconnected');
    pending.reject(new Error('could not establish signal connection'));
  }

  /** Makes the next `disconnect` wait until the returned function is called. */
  holdDisconnect(): () => void {
    const held = deferred<void>();
    this.heldDisconnect = held;
    return () => held.resolve();
  }

  disconnect(): Promise<void> {
    this.asked.push('disconnect');
    const held = this.heldDisconnect;
    this.heldDisconnect = null;
    const pending = this.pendingConnect;
    this.pendingConnect = null;
    this.state = 'disconnected';
    for (const remote of this.remotes) remote.removeAll();
    this.remotes = [];
    this.emit('disconnected');
    pending?.reject(new Error('connection attempt aborted'));
    return held?.promise ?? Promise.resolve();
  }

  startAudio(): Promise<void> {
    this.asked.push('startAudio');
    if (this.refusedAudioStarts > 0) {
      this.refusedAudioStarts -= 1;
      return Promise.reject(failure('NotAllowedError'));
    }
    this.canPlaybackAudio = true;
    return Promise.resolve();
  }

  on<E extends RoomEventName>(event: E, handler: RoomEvents[E]): void {
    const list = (this.handlers[event] ??= []) as RoomEvents[E][];
    list.push(handler);
  }

  removeAllListeners(): void {
    this.handlers = {};
  }

  emit<E extends RoomEventName>(event: E, ...args: Parameters<RoomEvents[E]>): void {
    for (const handler of [...(this.handlers[event] ?? [])]) {
      (handler as (...values: Parameters<RoomEvents[E]>) => void)(...args);
    }
  }

  // The media server's side.

  join(identity: string, options: JoinOptions = {}): FakeRemote {
    const remote = new FakeRemote(this, identity, options.name ?? '', options.metadata);
    this.remotes = [...this.remotes, remote];
    this.emit('participantConnected', remote);
    if (options.microphone ?? true) remote.add('microphone');
    if (options.camera) remote.add('camera');
    return remote;
  }

  leave(identity: string): void {
    const remote = this.remote(identity);
    remote.removeAll();
    this.remotes = this.remotes.filter((other) => other !== remote);
    this.emit('participantDisconnected', remote);
  }

  remote(identity: string): FakeRemote {
    const found = this.remotes.find((remote) => remote.identity === identity);
    if (!found) throw new Error(`no participant ${identity}`);
    return found;
  }

  /** Exactly these participants (local included, by identity) speak now. */
  speak(...identities: string[]): void {
    for (const participant of [this.localParticipant, ...this.remotes]) {
      participant.speaking = identities.includes(participant.identity);
    }
    this.emit('activeSpeakersChanged');
  }

  shareScreen(identity: string, withSound: boolean): void {
    const remote = this.remote(identity);
    remote.add('screenShare');
    if (withSound) remote.add('screenShareAudio');
  }

  stopScreen(identity: string): void {
    const remote = this.remote(identity);
    remote.remove('screenShareAudio');
    remote.remove('screenShare');
  }

  setQuality(identity: string, quality: ConnectionQuality): void {
    const participant =
      identity === this.localParticipant.identity ? this.localParticipant : this.remote(identity);
    participant.connectionQuality = quality;
    this.emit('connectionQualityChanged');
  }

  reconnecting(signalOnly = false): void {
    this.state = signalOnly ? 'signalReconnecting' : 'reconnecting';
    this.emit(signalOnly ? 'signalReconnecting' : 'reconnecting');
  }

  reconnected(): void {
    this.state = 'connected';
    this.emit('reconnected');
  }

  /** The server ends the connection. */
  drop(): void {
    this.state = 'disconnected';
    this.emit('disconnected');
  }

  /** The web view's autoplay rule: the next `refusals` audio starts are refused. */
  blockAudio(refusals = Number.POSITIVE_INFINITY): void {
    this.canPlaybackAudio = false;
    this.refusedAudioStarts = refusals;
    this.emit('audioPlaybackStatusChanged');
  }

  deviceError(name: string): void {
    this.emit('mediaDevicesError', failure(name));
  }

  private take(): { resolve(): void; reject(failure: Error): void } {
    const pending = this.pendingConnect;
    if (!pending) throw new Error('no connection is being made');
    this.pendingConnect = null;
    return pending;
  }
}

export class FakeRoomClient implements RoomClient {
  vp9 = true;
  /** How the next rooms' connections go. */
  connectPlan: ConnectPlan = 'succeed';
  /** The local participant of the next rooms, or how to find it out when a room is made. */
  local: LocalInfo | (() => LocalInfo) = { identity: 'me', name: '' };
  readonly rooms: FakeRoom[] = [];

  /** For `configureCalls({ roomClient })`. */
  readonly load = (): Promise<RoomClient> => Promise.resolve(this);

  canSendVp9(): boolean {
    return this.vp9;
  }

  createRoom(options: RoomOptions): FakeRoom {
    const local = typeof this.local === 'function' ? this.local() : this.local;
    const room = new FakeRoom(options, this.connectPlan, local);
    this.rooms.push(room);
    return room;
  }

  /** The room made last. */
  get room(): FakeRoom {
    const room = this.rooms.at(-1);
    if (!room) throw new Error('no room was made');
    return room;
  }
}
