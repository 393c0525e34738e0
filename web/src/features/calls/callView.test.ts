import type { Call } from '@kelo/shared';
import { describe, expect, it } from 'vitest';
import type { ActiveCall } from '../../lib/calls';
import { participant, videoTrack } from '../../testing/callParticipants';
import {
  activityLevel,
  callClock,
  dialogQualityName,
  gridColumns,
  qualityBadge,
  shareLine,
  shiftIntoView,
  stageOf,
  statusLine,
  waitingAlone,
} from './callView';
import { parseScreenShareChoice } from './screenShareChoice';

const me = participant('me.web', { isLocal: true });
const CALL = { kind: 'video' } as Call;

describe('the call clock', () => {
  it.each([
    [0, '0:00'],
    [999, '0:00'],
    [5_000, '0:05'],
    [125_900, '2:05'],
    [3_599_000, '59:59'],
    [3_600_000, '1:00:00'],
    [3_725_000, '1:02:05'],
    [36_000_000 + 61_000, '10:01:01'],
    [-2_000, '0:00'],
  ])('%i ms reads %s', (elapsed, text) => {
    expect(callClock(elapsed)).toBe(text);
  });
});

describe('the status line', () => {
  const NOW = 1_000_000;
  it.each([
    ['connecting', null, 'Видеозвонок · Соединение…'],
    ['reconnecting', NOW - 60_000, 'Видеозвонок · Переподключение…'],
    ['ringing', null, 'Видеозвонок · Вызов…'],
    ['connected', null, 'Видеозвонок · На связи'],
    ['connected', NOW - 125_000, 'Видеозвонок · 2:05'],
  ] as const)('%s with connectedAt %s reads %s', (phase, connectedAt, text) => {
    expect(statusLine({ phase, connectedAt, call: CALL }, NOW)).toBe(text);
  });

  it('names an audio call as such', () => {
    const call = { kind: 'audio' } as Call;
    expect(statusLine({ phase: 'ringing', connectedAt: null, call }, 0)).toBe(
      'Аудиозвонок · Вызов…',
    );
  });
});

describe('the grid', () => {
  it.each([
    [1, 1, 1],
    [2, 1, 2],
    [4, 1, 2],
    [5, 2, 3],
    [9, 2, 3],
    [10, 3, 4],
    [25, 3, 4],
  ])('%i participants: %i columns narrow, %i wide', (count, narrow, wide) => {
    expect([gridColumns(count, false), gridColumns(count, true)]).toEqual([narrow, wide]);
  });

  it.each([
    ['ringing alone', 'ringing', [me], true],
    ['connecting alone', 'connecting', [me], false],
    ['connected alone after the others left', 'connected', [me], false],
    ['ringing with my own second device', 'ringing', [me, participant('me.phone')], false],
  ] as const)('waits for an answer only while %s', (_case, phase, participants, waits) => {
    expect(waitingAlone({ phase, participants: [...participants] })).toBe(waits);
  });
});

describe('the stage', () => {
  const screen = videoTrack('screen');
  const camera = videoTrack('camera');
  const boris = participant('boris.web', { camera });
  const vera = participant('vera.web', { screen });
  const gleb = participant('gleb.web', { screen: videoTrack('gleb-screen') });

  it.each([
    ['nobody shares and nobody is pinned', [me, boris], null, null],
    ['the first sharer in list order', [me, boris, vera, gleb], null, ['vera.web', 'screen', true]],
    [
      'a pinned camera over a sharer',
      [me, boris, vera],
      'boris.web',
      ['boris.web', 'camera', false],
    ],
    ['a pinned sharer shows the screen', [me, vera], 'vera.web', ['vera.web', 'screen', true]],
    [
      'a pinned participant without video',
      [me, participant('dan.web')],
      'dan.web',
      ['dan.web', null, false],
    ],
    [
      'a pin of someone who left falls back',
      [me, gleb],
      'boris.web',
      ['gleb.web', 'gleb-screen', true],
    ],
  ] as const)('%s', (_case, participants, pinned, expected) => {
    const stage = stageOf(participants, pinned);
    expect(
      stage && [stage.participant.identity, stage.track?.id ?? null, stage.showsScreen],
    ).toEqual(expected);
  });
});

describe('the small player', () => {
  const sharer = participant('vera.web', { screen: videoTrack('s') });
  type BadgeView = Pick<ActiveCall, 'screen' | 'participants' | 'cameraOn'>;
  const base: BadgeView = { screen: null, participants: [me], cameraOn: false };
  const badges: [string, BadgeView, string][] = [
    ['my 4K share', { ...base, screen: { quality: '2160p', fps: 30, audio: true } }, '4K'],
    ['my 2K share', { ...base, screen: { quality: '1440p', fps: 60, audio: false } }, '2K'],
    ['my 1080p share', { ...base, screen: { quality: '1080p', fps: 30, audio: true } }, 'Full HD'],
    [
      'my 720p share over a remote screen',
      {
        participants: [me, sharer],
        cameraOn: true,
        screen: { quality: '720p', fps: 30, audio: true },
      },
      'HD',
    ],
    ['a remote screen', { ...base, participants: [me, sharer], cameraOn: true }, 'Экран'],
    ['my camera', { ...base, cameraOn: true }, 'HD'],
    ['sound only', base, 'HiFi'],
  ];
  it.each(badges)('badge for %s', (_case, active, badge) => {
    expect(qualityBadge(active)).toBe(badge);
  });

  it.each([
    ['a remote speaker', 'ringing', [me, participant('b.web', { speaking: true })], 1],
    ['only me speaking', 'connected', [{ ...me, speaking: true }, participant('b.web')], 0.35],
    ['silence while ringing', 'ringing', [me], 0.12],
  ] as const)('activity with %s', (_case, phase, participants, level) => {
    expect(activityLevel({ phase, participants: [...participants] })).toBe(level);
  });
});

describe('screen-share texts', () => {
  it.each([
    ['720p', '720p', 'Вы показываете экран · 720p, 30 к/с'],
    ['1080p', '1080p', 'Вы показываете экран · 1080p, 30 к/с'],
    ['1440p', '2K', 'Вы показываете экран · 2K, 30 к/с'],
    ['2160p', '4K', 'Вы показываете экран · 2160p, 30 к/с'],
  ] as const)('%s is %s in the dialog and the share line says %s', (quality, name, line) => {
    expect(dialogQualityName(quality)).toBe(name);
    expect(shareLine({ quality, fps: 30, audio: false })).toBe(line);
  });

  it('the share line adds the frame rate and the sound', () => {
    expect(shareLine({ quality: '1440p', fps: 60, audio: true })).toBe(
      'Вы показываете экран · 2K, 60 к/с, со звуком',
    );
  });
});

describe('the stored screen-share choice', () => {
  it.each([
    ['a full choice', '{"quality":"2160p","fps":60,"audio":false}', '2160p', 60, false],
    ['a label in place of a quality', '{"quality":"4K"}', '1080p', 30, true],
    ['1080p as stored', '{"quality":"1080p","fps":30,"audio":true}', '1080p', 30, true],
    ['a frame rate as text', '{"quality":"720p","fps":"60"}', '720p', 30, true],
    ['sound given as text', '{"quality":"1440p","audio":"false"}', '1440p', 30, true],
    ['text that is not JSON', '2K@60', '1080p', 30, true],
    ['JSON that is no object', '[60]', '1080p', 30, true],
    ['null', 'null', '1080p', 30, true],
    ['nothing stored', null, '1080p', 30, true],
  ] as const)('%s reads back as %s, %i fps, sound %s', (_case, stored, quality, fps, audio) => {
    expect(parseScreenShareChoice(stored)).toEqual({ quality, fps, audio });
  });
});

describe('shiftIntoView', () => {
  const view = { width: 1000, height: 700 };
  it.each([
    ['inside stays', { left: 400, top: 300 }, { x: 0, y: 0 }],
    ['past the left and top edges comes back', { left: -150, top: -40 }, { x: 158, y: 48 }],
    ['past the right and bottom edges comes back', { left: 900, top: 650 }, { x: -208, y: -158 }],
    ['flush with the edges keeps the margin', { left: 0, top: 692 - 200 }, { x: 8, y: 0 }],
  ])('a 300 × 200 card %s', (_name, at, shift) => {
    expect(shiftIntoView({ ...at, width: 300, height: 200 }, view)).toEqual(shift);
  });

  it('a card larger than the window keeps its top left corner in view', () => {
    expect(
      shiftIntoView({ left: 50, top: -30, width: 300, height: 200 }, { width: 200, height: 150 }),
    ).toEqual({ x: -42, y: 38 });
  });
});
