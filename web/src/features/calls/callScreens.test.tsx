// @vitest-environment happy-dom
import type { Call, PublicUser } from '@kelo/shared';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useCall, type ActiveCall } from '../../lib/calls';
import { keys } from '../../lib/cache';
import type { Services } from '../../lib/services';
import { participant, videoTrack } from '../../testing/callParticipants';
import { chat, chatId, PEER_ID } from '../../testing/chatFixtures';
import { TooltipProvider } from '../../ui';
import { CallButtons, OngoingCallBanner } from './CallButtons';
import { CallScreen } from './CallScreen';
import { IncomingCall } from './IncomingCall';
import { SCREEN_SHARE_KEY } from './screenShareChoice';
import { Tile } from './Tile';

// The engine's operations that reach the server or the media connection are recorded; the
// store and the operations that only patch it stay real.
const engine = vi.hoisted(() => ({
  startCall: vi.fn(),
  joinCall: vi.fn(),
  declineCall: vi.fn(),
  hangup: vi.fn(),
  toggleMic: vi.fn(),
  toggleCamera: vi.fn(),
  startScreenShare: vi.fn(),
  stopScreenShare: vi.fn(),
  enableAudioPlayback: vi.fn(),
  screenShareSupported: vi.fn(() => true),
}));
vi.mock('../../lib/calls', async (original) => ({
  ...(await original<object>()),
  ...engine,
}));

let queryClient: QueryClient;
vi.mock('../../lib/services', () => ({
  services: () =>
    ({ queryClient, api: { chats: { list: () => new Promise(() => {}) } } }) as unknown as Services,
}));

const DIRECT = chatId(1);
const GROUP = chatId(2);
const UNLISTED = chatId(3);
const VERA_ID = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a00b';
const BORIS: PublicUser = {
  id: PEER_ID,
  username: 'boris',
  displayName: 'Борис',
  avatarUrl: null,
  bio: null,
  lastSeenAt: null,
  deleted: false,
};

function callOf(chat: string, fields: Partial<Call> = {}): Call {
  return {
    id: '0191f3a2-7c1e-7a10-8d00-000000000001',
    chatId: chat,
    kind: 'audio',
    startedBy: PEER_ID,
    startedAt: '2026-03-01T12:00:00Z',
    participants: [PEER_ID],
    ...fields,
  };
}

const me = participant('me.web', { isLocal: true, name: 'Анна' });
const boris = participant(`${PEER_ID}.web`, { name: 'boris-phone' });

function activeCall(fields: Partial<ActiveCall> = {}): ActiveCall {
  return {
    call: callOf(DIRECT, { kind: 'video' }),
    phase: 'connected',
    connectedAt: null,
    minimized: false,
    micOn: true,
    cameraOn: false,
    screen: null,
    participants: [me, boris],
    audioBlocked: false,
    pinned: null,
    volume: 1,
    ...fields,
  };
}

function show(view: ReactNode) {
  return render(
    <QueryClientProvider client={queryClient}>
      <TooltipProvider>{view}</TooltipProvider>
    </QueryClientProvider>,
  );
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

/** The call screen, once its lazily loaded part has arrived. */
async function showCall() {
  show(<CallScreen />);
  await act(() => vi.dynamicImportSettled());
}

beforeEach(() => {
  queryClient = new QueryClient({
    defaultOptions: { queries: { retry: false, staleTime: Infinity } },
  });
  queryClient.setQueryData(keys.chats, {
    chats: [
      chat(1, { title: 'Борис', peer: BORIS }),
      chat(2, { type: 'group', title: 'Команда', peer: null }),
    ],
  });
  queryClient.setQueryData(keys.chat(DIRECT), {
    members: [{ user: BORIS, role: 'member', joinedAt: '2026-03-01T12:00:00Z' }],
  });
  useCall.setState({ enabled: true, ongoing: new Map(), incoming: null, active: null });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
  for (const operation of Object.values(engine)) operation.mockClear();
});

describe('the call buttons', () => {
  const buttons = () => [
    screen.queryByRole('button', { name: 'Аудиозвонок' }),
    screen.queryByRole('button', { name: 'Видеозвонок' }),
  ];

  it('start a call of their kind in the chat', () => {
    show(<CallButtons chatId={DIRECT} disabled={false} />);
    fireEvent.click(buttons()[1]!);
    fireEvent.click(buttons()[0]!);
    expect(engine.startCall.mock.calls).toEqual([
      [DIRECT, 'video'],
      [DIRECT, 'audio'],
    ]);
  });

  it.each([
    ['the peer is deleted', true, null, true],
    ['this chat has the active call', false, DIRECT, true],
    ['another chat has the active call', false, GROUP, false],
  ] as const)('while %s are disabled or not', (_case, disabled, activeChat, off) => {
    if (activeChat) useCall.setState({ active: activeCall({ call: callOf(activeChat) }) });
    show(<CallButtons chatId={DIRECT} disabled={disabled} />);
    expect(buttons().map((button) => (button as HTMLButtonElement).disabled)).toEqual([off, off]);
  });

  it('are not there while the server offers no calls', () => {
    useCall.setState({ enabled: false });
    show(<CallButtons chatId={DIRECT} disabled={false} />);
    expect(buttons()).toEqual([null, null]);
  });
});

describe('the join strip', () => {
  const three = callOf(GROUP, { kind: 'video', participants: [PEER_ID, VERA_ID, 'x'] });

  it('counts the participants and joins with the call’s own kind', () => {
    useCall.setState({ ongoing: new Map([[GROUP, three]]) });
    show(<OngoingCallBanner chatId={GROUP} />);
    expect(screen.getByRole('status').textContent).toContain('Идёт видеозвонок · 3 участника');
    fireEvent.click(screen.getByRole('button', { name: 'Присоединиться' }));
    expect(engine.startCall.mock.calls).toEqual([[GROUP, 'video']]);
  });

  it.each([
    ['one audio participant', callOf(GROUP), {}, 'Идёт звонок · 1 участник'],
    [
      'five',
      callOf(GROUP, { participants: ['a', 'b', 'c', 'd', 'e'] }),
      {},
      'Идёт звонок · 5 участников',
    ],
    ['nobody in the call', callOf(GROUP, { participants: [] }), {}, null],
    ['the active call here', three, { active: activeCall({ call: three }) }, null],
    ['the call ringing here', three, { incoming: three }, null],
    ['a call in another chat only', callOf(DIRECT), {}, null],
  ] as const)('with %s', (_case, call, state, text) => {
    useCall.setState({ ongoing: new Map([[call.chatId, call]]), ...state });
    show(<OngoingCallBanner chatId={GROUP} />);
    expect(screen.queryByRole('status')?.textContent.replace('Присоединиться', '') ?? null).toBe(
      text,
    );
  });
});

describe('the ringing sheet', () => {
  it.each([
    [
      'a video call in a listed chat',
      callOf(DIRECT, { kind: 'video' }),
      'Видеозвонок: Борис',
      'Входящий видеозвонок…',
      ['Отклонить', 'Ответить с видео', 'Ответить'],
    ],
    [
      'an audio call in an unlisted chat',
      callOf(UNLISTED),
      'Звонок: Входящий звонок',
      'Входящий звонок…',
      ['Отклонить', 'Ответить'],
    ],
  ] as const)('for %s', (_case, call, label, line, labels) => {
    useCall.setState({ incoming: call });
    show(<IncomingCall />);
    const sheet = screen.getByRole('alertdialog', { name: label });
    expect(sheet.textContent).toContain(line);
    expect(
      within(sheet)
        .getAllByRole('button')
        .map((button) => button.textContent),
    ).toEqual(labels);
  });

  it('answers with or without the camera, or declines, and goes with the store’s call', () => {
    const call = callOf(DIRECT, { kind: 'video' });
    useCall.setState({ incoming: call });
    show(<IncomingCall />);
    fireEvent.click(screen.getByRole('button', { name: 'Ответить с видео' }));
    fireEvent.click(screen.getByRole('button', { name: 'Ответить' }));
    fireEvent.click(screen.getByRole('button', { name: 'Отклонить' }));
    expect(engine.joinCall.mock.calls).toEqual([
      [call, true],
      [call, false],
    ]);
    expect(engine.declineCall.mock.calls).toEqual([[call]]);
    act(() => useCall.setState({ incoming: null }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});

describe('a tile', () => {
  it.each([
    ['me', me, 'Вы'],
    ['a member', boris, 'Борис'],
    ['a stranger with a name', participant('zz.web', { name: 'Гость' }), 'Гость'],
  ] as const)('names %s', (_case, shown, name) => {
    show(<Tile participant={shown} members={new Map([[PEER_ID, BORIS]])} />);
    expect(screen.getByRole('group', { name: `Участник ${name}` })).toBeTruthy();
  });

  it.each([
    ['my camera', { ...me, camera: videoTrack('c') }, true, 'микрофон включён', null],
    [
      'a remote camera, muted',
      { ...boris, camera: videoTrack('c'), micOn: false },
      false,
      'микрофон выключен',
      'Закрепить Борис',
    ],
    [
      'a remote screen',
      { ...boris, screen: videoTrack('s') },
      false,
      'микрофон включён',
      'Закрепить Борис',
    ],
    ['a remote without video', boris, false, 'микрофон включён', null],
  ] as const)('%s: mirror, microphone and pin', (_case, shown, mirrored, mic, pin) => {
    useCall.setState({ active: activeCall() });
    show(<Tile participant={shown} members={new Map([[PEER_ID, BORIS]])} />);
    const video = document.querySelector('video');
    if (shown.camera) expect(video?.className.includes('-scale-x-100')).toBe(mirrored);
    else expect(video).toBeNull();
    expect(screen.getByRole('img', { name: mic })).toBeTruthy();
    const button = screen.queryByRole('button', { name: /^Закрепить/ });
    expect(button?.getAttribute('aria-label') ?? null).toBe(pin);
    if (button) {
      fireEvent.click(button);
      expect(useCall.getState().active?.pinned).toBe(shown.identity);
    }
  });
});

describe('the full call', () => {
  const dialog = () => screen.getByRole('dialog', { name: 'Звонок: Борис' });
  const status = () => dialog().querySelector('[data-call-status]')?.textContent;

  it('runs the clock from the moment somebody was there', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(Date.UTC(2026, 2, 1, 12, 0, 0));
    useCall.setState({ active: activeCall({ phase: 'ringing', participants: [me] }) });
    await showCall();
    expect(status()).toBe('Видеозвонок · Вызов…');
    expect(dialog().textContent).toContain('Ждём ответа…');
    act(() => useCall.getState().patchActive({ phase: 'connected', connectedAt: Date.now() }));
    expect(status()).toBe('Видеозвонок · 0:00');
    expect(dialog().textContent).not.toContain('Ждём ответа…');
    await act(() => vi.advanceTimersByTimeAsync(65_000));
    expect(status()).toBe('Видеозвонок · 1:05');
  });

  it('moves from the grid to the stage when somebody shares a screen, and pins', async () => {
    useCall.setState({ active: activeCall() });
    await showCall();
    // Two participants in a window of at least 640 px: two columns.
    expect(dialog().querySelector('[data-call-grid]')?.getAttribute('data-call-grid')).toBe('2');
    act(() =>
      useCall.getState().patchActive({
        participants: [me, { ...boris, screen: videoTrack('s'), screenHasAudio: true }],
      }),
    );
    const stage = dialog().querySelector('[data-call-stage]');
    expect(stage?.getAttribute('data-call-stage')).toBe(boris.identity);
    expect(within(stage as HTMLElement).getByRole('img', { name: 'со звуком' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Открепить' })).toBeNull();
    // Pinning myself without a camera stages my avatar; unpinning brings the screen back.
    act(() => useCall.getState().patchActive({ pinned: me.identity }));
    expect(dialog().querySelector('[data-call-stage]')?.getAttribute('data-call-stage')).toBe(
      me.identity,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Открепить' }));
    expect(useCall.getState().active?.pinned).toBeNull();
    expect(dialog().querySelectorAll('[data-call-strip] [role="group"]')).toHaveLength(2);
  });

  it('labels its controls by state and minimises on Escape', async () => {
    useCall.setState({
      active: activeCall({
        micOn: false,
        cameraOn: true,
        audioBlocked: true,
        screen: { quality: '1440p', fps: 60, audio: true },
        participants: [{ ...me, quality: 'poor' }, boris],
      }),
    });
    await showCall();
    const labels = within(dialog())
      .getAllByRole('button')
      .map((button) => button.getAttribute('aria-label'));
    expect(labels).toEqual([
      'Свернуть',
      'Включить звук',
      'Включить микрофон',
      'Выключить камеру',
      'Остановить демонстрацию',
      'Завершить звонок',
    ]);
    expect(dialog().textContent).toContain('слабая связь');
    expect(dialog().querySelector('[data-share-line]')?.textContent).toBe(
      'Вы показываете экран · 2K, 60 к/с, со звуком',
    );
    for (const label of [
      'Включить звук',
      'Включить микрофон',
      'Выключить камеру',
      'Остановить демонстрацию',
      'Завершить звонок',
    ]) {
      fireEvent.click(screen.getByRole('button', { name: label }));
    }
    expect(
      [
        engine.enableAudioPlayback,
        engine.toggleMic,
        engine.toggleCamera,
        engine.stopScreenShare,
        engine.hangup,
      ].map((operation) => operation.mock.calls.length),
    ).toEqual([1, 1, 1, 1, 1]);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(useCall.getState().active?.minimized).toBe(true);
    expect(await screen.findByRole('dialog', { name: 'Звонок: Борис' })).toBeTruthy();
    expect(document.querySelector('[data-call-screen]')?.getAttribute('data-call-screen')).toBe(
      'mini',
    );
  });
});

describe('the small player', () => {
  it('sets the volume and opens the share dialog on the full screen instead of sharing', async () => {
    useCall.setState({ active: activeCall({ minimized: true, volume: 0.456 }) });
    await showCall();
    const slider = screen.getByRole('slider', { name: 'Громкость собеседников' });
    expect((slider as HTMLInputElement).value).toBe('46');
    fireEvent.change(slider, { target: { value: '40' } });
    expect(useCall.getState().active?.volume).toBe(0.4);
    expect(document.querySelector('[data-quality-badge]')?.textContent).toBe('HiFi');

    fireEvent.click(screen.getByRole('button', { name: 'Демонстрация экрана' }));
    expect(engine.startScreenShare).not.toHaveBeenCalled();
    expect(useCall.getState().active?.minimized).toBe(false);
    expect(await screen.findByRole('dialog', { name: 'Демонстрация экрана' })).toBeTruthy();
  });
});

describe('the screen-share dialog', () => {
  it('starts from the stored choice, remembers the new one and then shares', async () => {
    localStorage.setItem(SCREEN_SHARE_KEY, '{"quality":"1440p","fps":60}');
    useCall.setState({ active: activeCall() });
    await showCall();
    fireEvent.click(
      screen.getByRole('button', { name: 'Демонстрация экрана (720p / 1080p / 2K)' }),
    );
    const dialog = await screen.findByRole('dialog', { name: 'Демонстрация экрана' });
    const pressed = () =>
      within(dialog)
        .getAllByRole('button', { pressed: true })
        .map((button) => button.textContent);
    expect(pressed()).toEqual(['2K2560×1440']);
    expect(
      within(dialog).getByRole('radio', { name: '60 к/с · плавно' }).getAttribute('aria-checked'),
    ).toBe('true');
    expect(
      within(dialog).getByRole('switch', { name: 'Передавать звук' }).getAttribute('aria-checked'),
    ).toBe('true');

    fireEvent.click(within(dialog).getByRole('button', { name: /^4K/ }));
    fireEvent.click(within(dialog).getByRole('radio', { name: '30 к/с · чётко' }));
    fireEvent.click(within(dialog).getByRole('switch', { name: 'Передавать звук' }));
    expect(pressed()).toEqual(['4K3840×2160']);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Выбрать экран' }));
    await settle();
    const choice = { quality: '2160p', fps: 30, audio: false };
    expect(JSON.parse(localStorage.getItem(SCREEN_SHARE_KEY) ?? 'null')).toEqual(choice);
    expect(engine.startScreenShare.mock.calls).toEqual([[choice]]);
    expect(screen.queryByRole('dialog', { name: 'Демонстрация экрана' })).toBeNull();
  });
});
