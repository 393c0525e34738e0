// @vitest-environment happy-dom
// The call engine against a scripted server and a scripted media server, on fake timers: the
// phases, abandoned and failed attempts, the ring timer, devices, volume and the tear-down.
import { describe, expect, it, vi } from 'vitest';
import {
  callRecord,
  DIRECT,
  GROUP,
  joinAnswer,
  ME_ID,
  MEDIA_URL,
  PEER_ID,
  START,
  THIRD_ID,
  useCallHarness,
} from '../../testing/callHarness';
import { deferred, failure, json } from '../../testing/fakeTransport';
import type { FakeRoom } from '../../testing/fakeRoom';
import { useSettings } from '../../stores';
import {
  deviceError,
  enableAudioPlayback,
  handleCallEvent,
  hangup,
  joinCall,
  refreshCalls,
  resetCalls,
  setCallVolume,
  setPinned,
  startCall,
  startScreenShare,
  stopScreenShare,
  toggleCamera,
  toggleMic,
  useCall,
} from '.';

vi.mock('../tones', () => import('../../testing/toneLog'));

const h = useCallHarness();
const active = () => useCall.getState().active;
const leaves = (chat: string) => h.sent(`POST /v1/chats/${chat}/call/leave`);
const audioElements = () =>
  [...document.querySelectorAll<HTMLMediaElement>('[data-call-audio]')].map((element) => ({
    key: element.getAttribute('data-call-audio'),
    hidden: element.hidden,
  }));

/** A started call in `chat`, connected to the media server. */
async function started(chat = GROUP, kind: 'audio' | 'video' = 'audio'): Promise<FakeRoom> {
  h.answerStart(chat);
  await startCall(chat, kind);
  return h.rooms.room;
}

describe('phases', () => {
  const phaseCases: {
    name: string;
    script: (room: FakeRoom) => void;
    phase: string;
    answered: boolean;
  }[] = [
    { name: 'alone in the room', script: () => {}, phase: 'ringing', answered: false },
    {
      name: 'my own second device joins',
      script: (room) => room.join(`${ME_ID}.desktop`),
      phase: 'ringing',
      answered: false,
    },
    {
      name: 'another user joins',
      script: (room) => room.join(`${PEER_ID}.web`),
      phase: 'connected',
      answered: true,
    },
    {
      name: 'another user named by metadata, whatever the identity says',
      script: (room) => room.join(`${ME_ID}.x`, { metadata: JSON.stringify({ userId: PEER_ID }) }),
      phase: 'connected',
      answered: true,
    },
    {
      name: 'metadata with an empty user id falls back to the identity',
      script: (room) => room.join(`${ME_ID}.x`, { metadata: '{"userId":""}' }),
      phase: 'ringing',
      answered: false,
    },
    {
      name: 'once answered, everybody else leaving keeps it connected',
      script: (room) => {
        room.join(`${PEER_ID}.web`);
        room.leave(`${PEER_ID}.web`);
      },
      phase: 'connected',
      answered: true,
    },
    {
      name: 'reconnecting while ringing',
      script: (room) => room.reconnecting(),
      phase: 'reconnecting',
      answered: false,
    },
    {
      name: 'signal reconnecting while connected',
      script: (room) => {
        room.join(`${PEER_ID}.web`);
        room.reconnecting(true);
      },
      phase: 'reconnecting',
      answered: true,
    },
    {
      name: 'reconnected alone goes back to ringing',
      script: (room) => {
        room.reconnecting();
        room.reconnected();
      },
      phase: 'ringing',
      answered: false,
    },
    {
      name: 'reconnected after an answer is connected',
      script: (room) => {
        room.join(`${PEER_ID}.web`);
        room.leave(`${PEER_ID}.web`);
        room.reconnecting();
        room.reconnected();
      },
      phase: 'connected',
      answered: true,
    },
    {
      name: 'a late event of a connection that dropped changes nothing',
      script: (room) => {
        room.state = 'disconnected';
        room.join(`${PEER_ID}.web`);
      },
      phase: 'ringing',
      answered: false,
    },
  ];

  it.each(phaseCases)('$name → $phase', async ({ script, phase, answered }) => {
    const room = await started();
    expect(active()?.phase).toBe('ringing');
    await vi.advanceTimersByTimeAsync(5_000);
    script(room);
    expect(active()?.phase).toBe(phase);
    expect(active()?.connectedAt).toBe(answered ? START + 5_000 : null);
    expect(h.tones.includes('stop ringback')).toBe(answered);
  });

  it('shows the connection, the server record and the participants, local one first', async () => {
    const call = callRecord(GROUP, { startedBy: ME_ID, participants: [ME_ID] });
    h.answerStart(GROUP, call);
    h.rooms.connectPlan = 'hang';
    const starting = startCall(GROUP, 'video');
    expect(active()).toMatchObject({ phase: 'connecting', cameraOn: true, micOn: true });
    expect(active()?.call).toMatchObject({
      id: '00000000-0000-7000-8000-000000000000',
      chatId: GROUP,
      kind: 'video',
      startedBy: ME_ID,
      startedAt: new Date(START).toISOString(),
      participants: [],
    });
    await h.settle();
    expect(active()?.call).toEqual(call);
    expect(h.rooms.room.asked).toEqual([`connect ${MEDIA_URL}`]);
    h.rooms.room.completeConnect();
    await starting;
    const room = h.rooms.room;
    expect(room.asked).toEqual([
      `connect ${MEDIA_URL}`,
      'microphone on',
      'camera on',
      'startAudio',
    ]);
    room.join(`${PEER_ID}.web`, { name: 'Борис', camera: true });
    room.speak(`${PEER_ID}.web`);
    expect(active()?.participants).toMatchObject([
      { identity: `${ME_ID}.web`, userId: ME_ID, name: 'Анна', isLocal: true, micOn: true },
      { identity: `${PEER_ID}.web`, userId: PEER_ID, name: 'Борис', speaking: true },
    ]);
    expect(active()?.participants[0]?.camera).toBeDefined();
    expect(active()?.participants[1]?.camera).toBeDefined();
    room.remote(`${PEER_ID}.web`).setMuted('camera', true);
    expect(active()?.participants[1]?.camera).toBeUndefined();
  });

  it('joining a call that already has participants runs the clock from the join', async () => {
    const call = callRecord(GROUP, { participants: [PEER_ID] });
    useCall.getState().setOngoing([call]);
    h.answerJoin(GROUP);
    await startCall(GROUP, 'video');
    expect(h.sent(`POST /v1/chats/${GROUP}/call`)).toBe(0);
    expect(h.sent(`POST /v1/chats/${GROUP}/call/join`)).toBe(1);
    expect(h.rooms.room.asked).toContain('camera on');
    expect(active()).toMatchObject({ phase: 'connected', connectedAt: START });
    expect(h.tones).toEqual([]);
    await h.advance(60_000);
    expect(active()?.phase).toBe('connected');
  });
});

it('drops a pinned participant who left at the next sync', async () => {
  const room = await started();
  room.join(`${PEER_ID}.web`, { camera: true });
  room.join(`${THIRD_ID}.web`);
  setPinned(`${THIRD_ID}.web`);
  room.speak(`${PEER_ID}.web`);
  expect(active()?.pinned).toBe(`${THIRD_ID}.web`);
  room.leave(`${THIRD_ID}.web`);
  expect(active()?.pinned).toBeNull();
});

describe('abandoned attempts', () => {
  it('hanging up while the start request waits leaves at once; the late answer connects nothing and is left', async () => {
    const held = h.holdStart(DIRECT);
    const starting = startCall(DIRECT, 'audio');
    await h.settle();
    await hangup();
    expect(active()).toBeNull();
    await h.settle();
    expect(leaves(DIRECT)).toBe(1);
    expect(h.tones).toEqual(['hangup']);
    // A new call elsewhere is not the old attempt's business.
    h.answerStart(GROUP);
    await startCall(GROUP, 'audio');
    held.resolve(
      json(200, { call: callRecord(DIRECT), url: 'wss://late.kelo.test', token: 'late' }),
    );
    await starting;
    await h.advance(45_000);
    expect(h.rooms.rooms.map((room) => room.asked[0])).toEqual([`connect ${MEDIA_URL}`]);
    expect(active()?.call.chatId).toBe(GROUP);
    expect(h.tones).toEqual(['hangup', 'ringback', 'stop ringback']);
    expect(h.toasts()).toEqual([]);
    // The late answer put the user back in the call, which would ring the peer on.
    expect(leaves(DIRECT)).toBe(2);
  });

  it.each(['start', 'join'] as const)(
    'a late %s answer leaves nothing where a newer call in the chat took over',
    async (how) => {
      const held = deferred<ReturnType<typeof json>>();
      const path = `POST /v1/chats/${DIRECT}/call${how === 'join' ? '/join' : ''}`;
      h.transport.on(path, () => held.promise);
      const abandoned =
        how === 'join' ? joinCall(callRecord(DIRECT), false) : startCall(DIRECT, 'audio');
      await h.settle();
      await hangup();
      await h.settle();
      h.answerStart(DIRECT);
      await startCall(DIRECT, 'audio');
      held.resolve(json(200, joinAnswer(callRecord(DIRECT, { participants: [ME_ID] }))));
      await abandoned;
      await h.settle();
      expect(leaves(DIRECT)).toBe(1);
      expect(active()).toMatchObject({ call: { chatId: DIRECT }, phase: 'ringing' });
    },
  );

  it('a join answered after a hang-up leaves the call it joined', async () => {
    const held = deferred<ReturnType<typeof json>>();
    h.transport.on(`POST /v1/chats/${GROUP}/call/join`, () => held.promise);
    const joining = joinCall(callRecord(GROUP), false);
    await h.settle();
    await hangup();
    held.resolve(json(200, joinAnswer(callRecord(GROUP, { participants: [PEER_ID, ME_ID] }))));
    await joining;
    await h.settle();
    expect(leaves(GROUP)).toBe(2);
    expect(h.rooms.rooms).toEqual([]);
    expect(active()).toBeNull();
  });

  it('hanging up while the media connection is made cancels it without a failure', async () => {
    h.answerStart(DIRECT);
    h.rooms.connectPlan = 'hang';
    const starting = startCall(DIRECT, 'audio');
    await h.settle();
    await hangup();
    await starting;
    await h.settle();
    expect(h.rooms.room.asked).toEqual([`connect ${MEDIA_URL}`, 'disconnect']);
    expect(h.rooms.room.listenerCount).toBe(0);
    expect(h.toasts()).toEqual([]);
    expect(leaves(DIRECT)).toBe(1);
    expect(active()).toBeNull();
  });
});

it.each([
  ['startCall', () => startCall(DIRECT, 'audio')],
  ['joinCall', () => joinCall(callRecord(DIRECT), false)],
])('%s during another call says so and asks nothing', async (_name, attempt) => {
  await started(GROUP);
  const requests = h.transport.requests.length;
  await attempt();
  expect(h.toasts()).toEqual(['Сначала завершите текущий звонок']);
  expect(h.transport.requests.length).toBe(requests);
  expect(active()?.call.chatId).toBe(GROUP);
});

describe('ring timer', () => {
  it('ends an unanswered direct call after 45 s', async () => {
    await started(DIRECT);
    await h.advance(44_999);
    expect(active()).not.toBeNull();
    await h.advance(1);
    expect(h.toasts()).toEqual(['Абонент не ответил']);
    expect(active()).toBeNull();
    expect(leaves(DIRECT)).toBe(1);
    expect(h.tones).toEqual(['ringback', 'stop ringback', 'hangup']);
  });

  it('only stops the ringback of a group call, which keeps waiting', async () => {
    const room = await started(GROUP);
    await h.advance(45_000);
    expect(h.tones).toEqual(['ringback', 'stop ringback']);
    expect(active()?.phase).toBe('ringing');
    expect(leaves(GROUP)).toBe(0);
    room.join(`${PEER_ID}.web`);
    expect(active()?.phase).toBe('connected');
  });

  it('leaves an answered call alone', async () => {
    const room = await started(DIRECT);
    room.join(`${PEER_ID}.web`);
    await h.advance(45_000);
    expect(active()?.phase).toBe('connected');
    expect(h.toasts()).toEqual([]);
  });
});

describe('failures', () => {
  it.each([
    ['start', DIRECT],
    ['join', GROUP],
  ] as const)(
    'a %s whose media connection fails after the answer tells the server it left',
    async (how, chat) => {
      h.rooms.connectPlan = 'fail';
      if (how === 'start') {
        h.answerStart(chat);
        await startCall(chat, 'audio');
      } else {
        h.answerJoin(chat);
        await joinCall(callRecord(chat), false);
      }
      await h.settle();
      expect(active()).toBeNull();
      // The connection's own "disconnected" while connecting is not a call that ended.
      expect(h.toasts()).toEqual(['Что-то пошло не так']);
      expect(leaves(chat)).toBe(1);
      expect(h.tones.filter((tone) => tone === 'hangup')).toEqual([]);
    },
  );

  it.each([
    [
      'calls are off on the server',
      () => failure(503, 'calls_unavailable'),
      'Звонки на этом сервере не настроены',
    ],
    ['the server is unreachable', () => new Error('offline'), 'Нет соединения с сервером'],
  ])('a start refused because %s shows why and sends no leave', async (_name, answer, text) => {
    h.transport.on(`POST /v1/chats/${DIRECT}/call`, answer);
    await startCall(DIRECT, 'audio');
    await h.settle();
    expect(active()).toBeNull();
    expect(h.toasts()).toEqual([text]);
    expect(leaves(DIRECT)).toBe(0);
    expect(h.rooms.rooms).toEqual([]);
    expect(h.tones).toEqual([]);
  });

  it('the server ending the connection ends the call', async () => {
    const room = await started(GROUP);
    room.join(`${PEER_ID}.web`);
    room.drop();
    await h.settle();
    expect(active()).toBeNull();
    expect(h.toasts()).toEqual(['Звонок завершён']);
    expect(room.listenerCount).toBe(0);
  });
});

describe('devices', () => {
  it.each([
    ['NotAllowedError', 'Нет доступа к микрофону или камере. Разрешите его в настройках системы'],
    ['SecurityError', 'Нет доступа к микрофону или камере. Разрешите его в настройках системы'],
    ['NotFoundError', 'Микрофон или камера не найдены'],
    ['NotReadableError', 'Устройство занято другим приложением'],
    ['OverconstrainedError', 'Не удалось включить устройство'],
  ])('%s reads "%s"', (name, text) => {
    expect(deviceError(new DOMException('x', name))).toBe(text);
  });

  it('a microphone that fails while connecting is reported and the call goes on', async () => {
    h.answerStart(GROUP);
    h.rooms.connectPlan = 'hang';
    const starting = startCall(GROUP, 'video');
    await h.settle();
    h.rooms.room.localParticipant.failNext('microphone', 'NotFoundError');
    h.rooms.room.completeConnect();
    await starting;
    expect(h.toasts()).toEqual(['Микрофон или камера не найдены']);
    expect(active()).toMatchObject({ phase: 'ringing', micOn: false, cameraOn: true });
  });

  it('toggles flip the devices; a failing one is reported; device errors of the room too', async () => {
    const room = await started(GROUP);
    await toggleMic();
    await toggleCamera();
    expect(active()).toMatchObject({ micOn: false, cameraOn: true });
    room.localParticipant.failNext('microphone', 'NotReadableError');
    await toggleMic();
    expect(active()?.micOn).toBe(false);
    room.deviceError('NotAllowedError');
    expect(h.toasts()).toEqual([
      'Устройство занято другим приложением',
      'Нет доступа к микрофону или камере. Разрешите его в настройках системы',
    ]);
  });

  it('blocked sound shows until playback is started again', async () => {
    h.answerStart(GROUP);
    h.rooms.connectPlan = 'hang';
    const starting = startCall(GROUP, 'audio');
    await h.settle();
    h.rooms.room.blockAudio(1);
    h.rooms.room.completeConnect();
    await starting;
    expect(active()?.audioBlocked).toBe(true);
    await enableAudioPlayback();
    expect(active()?.audioBlocked).toBe(false);
  });
});

describe('screen share', () => {
  it('shares with the options asked for, until stopped or ended from the web view', async () => {
    const room = await started(GROUP);
    const choice = { quality: '1440p', fps: 60, audio: true } as const;
    await startScreenShare(choice);
    expect(active()?.screen).toEqual(choice);
    expect(room.localParticipant.screenShares).toMatchObject([
      { capture: { width: 2560, height: 1440, frameRate: 60 }, video: { maxBitrate: 12_000_000 } },
    ]);
    await stopScreenShare();
    expect(active()?.screen).toBeNull();
    await startScreenShare(choice);
    room.localParticipant.endShareFromBrowser();
    room.speak();
    expect(active()?.screen).toBeNull();
  });

  it.each([
    ['NotAllowedError', []],
    ['NotReadableError', ['Не удалось начать демонстрацию экрана']],
  ])('a share that fails with %s shows %j', async (name, toasts) => {
    const room = await started(GROUP);
    room.localParticipant.failNext('screenShare', name);
    await startScreenShare({ quality: '1080p', fps: 30, audio: false });
    expect(h.toasts()).toEqual(toasts);
    expect(active()?.screen).toBeNull();
  });
});

it('volume clamps, reaches everybody there, and a newcomer only on the microphone', async () => {
  const room = await started(GROUP);
  const peer = room.join(`${PEER_ID}.web`);
  for (const [asked, stored] of [
    [1.5, 1],
    [-1, 0],
    [0.4, 0.4],
  ] as const) {
    setCallVolume(asked);
    expect(active()?.volume).toBe(stored);
  }
  expect(peer.volumes).toEqual({ microphone: 0.4, screenShareAudio: 0.4 });
  const newcomer = room.join(`${THIRD_ID}.web`);
  expect(newcomer.volumes).toEqual({ microphone: 0.4 });
});

it('plays the others through hidden audio elements and removes them all on hang-up', async () => {
  useSettings.getState().set('devices', { microphone: null, camera: null, speaker: 'speaker-2' });
  const sinks: string[] = [];
  vi.spyOn(HTMLMediaElement.prototype, 'setSinkId').mockImplementation((id: string) => {
    sinks.push(id);
    return Promise.resolve();
  });
  const room = await started(GROUP);
  const peer = room.join(`${PEER_ID}.web`);
  room.join(`${THIRD_ID}.web`);
  room.shareScreen(`${PEER_ID}.web`, true);
  const keyOf = (identity: string, source: 'microphone' | 'screenShareAudio') =>
    `${identity}:${room.remote(identity).publications.get(source)?.track?.id}`;
  const peerKeys = [
    keyOf(`${PEER_ID}.web`, 'microphone'),
    keyOf(`${PEER_ID}.web`, 'screenShareAudio'),
  ];
  expect(audioElements()).toEqual(
    [peerKeys[0], keyOf(`${THIRD_ID}.web`, 'microphone'), peerKeys[1]].map((key) => ({
      key,
      hidden: true,
    })),
  );
  expect(sinks).toEqual(['speaker-2', 'speaker-2', 'speaker-2']);
  expect(active()?.participants[1]).toMatchObject({ screenHasAudio: true });
  room.leave(`${THIRD_ID}.web`);
  expect(audioElements().map((element) => element.key)).toEqual(peerKeys);
  expect(peer.publications.size).toBe(3);
  await hangup();
  expect(audioElements()).toEqual([]);
  expect(room.asked.at(-1)).toBe('disconnect');
  expect(h.tones.at(-1)).toBe('hangup');
});

it('the server state: a failed refresh keeps what was known; a reset forgets it', async () => {
  const call = callRecord(GROUP);
  h.transport.on('GET /v1/calls', () => json(200, { enabled: true, calls: [call] }));
  await refreshCalls();
  h.transport.on('GET /v1/calls', () => failure(500, 'internal'));
  await refreshCalls();
  expect(useCall.getState()).toMatchObject({ enabled: true, ongoing: new Map([[GROUP, call]]) });
  await started(DIRECT);
  await resetCalls();
  expect(useCall.getState()).toMatchObject({
    enabled: false,
    ongoing: new Map(),
    incoming: null,
    active: null,
  });
  expect(h.rooms.room.asked.at(-1)).toBe('disconnect');
});

describe('where calls cannot connect', () => {
  it('says so; answering stops the ring and declines it, starting asks nothing', async () => {
    vi.stubGlobal('RTCPeerConnection', undefined);
    const call = callRecord(GROUP);
    handleCallEvent({ type: 'call.ring', call });
    expect(h.tones).toEqual(['ringtone']);
    await joinCall(call, true);
    await startCall(DIRECT, 'video');
    expect(h.toasts()).toEqual([
      'Звонки не поддерживаются на этом устройстве',
      'Звонки не поддерживаются на этом устройстве',
    ]);
    expect(useCall.getState().incoming).toBeNull();
    expect(h.tones).toEqual(['ringtone', 'stop ringtone']);
    await h.settle();
    expect(h.transport.requests.map((r) => `${r.method} ${new URL(r.url).pathname}`)).toEqual([
      `POST /v1/chats/${GROUP}/call/decline`,
    ]);
  });

  it('joining an ongoing call there says so and declines nothing', async () => {
    vi.stubGlobal('RTCPeerConnection', undefined);
    const ringing = callRecord(DIRECT);
    handleCallEvent({ type: 'call.ring', call: ringing });
    await joinCall(callRecord(GROUP), false);
    expect(useCall.getState().incoming).toEqual(ringing);
    await h.settle();
    expect(h.transport.requests).toEqual([]);
  });
});

describe('overlapping tear-downs', () => {
  it.each([
    ['call.ended', () => handleCallEvent({ type: 'call.ended', chatId: GROUP, callId: 'x' })],
    ['a sign-out', () => void resetCalls()],
  ])('%s during a hang-up leaves a call begun meanwhile working', async (_name, second) => {
    const first = await started(GROUP);
    const release = first.holdDisconnect();
    const hangingUp = hangup();
    second();
    await h.settle();
    expect(active()).toBeNull();
    const next = await started(DIRECT);
    next.join(`${PEER_ID}.web`);
    const shown = active();
    const sound = audioElements();
    release();
    await hangingUp;
    await h.settle();
    expect(active()).toEqual(shown);
    expect(audioElements()).toEqual(sound);
    expect(sound).toHaveLength(1);
    await hangup();
    await h.settle();
    expect(active()).toBeNull();
    expect(next.asked.at(-1)).toBe('disconnect');
    expect(leaves(DIRECT)).toBe(1);
  });

  it('a second hang-up while the first closes the connection does nothing', async () => {
    const room = await started(GROUP);
    const release = room.holdDisconnect();
    const first = hangup();
    await hangup();
    expect(active()).not.toBeNull();
    release();
    await first;
    await h.settle();
    expect(active()).toBeNull();
    expect(leaves(GROUP)).toBe(1);
    expect(h.tones.filter((tone) => tone === 'hangup')).toEqual(['hangup']);
  });
});
