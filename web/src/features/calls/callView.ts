// The layout rules and texts of the call screens, as plain functions of the call store.
import type { CallKind } from '@kelo/shared';
import type { ActiveCall, CallParticipant, MediaTrack, ScreenQuality } from '../../lib/calls';
import type { ScreenShareOptions } from '../../lib/calls';

/** Whole seconds elapsed: "2:05" below an hour, "1:02:05" from an hour on. */
export function callClock(elapsedMs: number): string {
  const total = Math.max(0, Math.floor(elapsedMs / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = String(total % 60).padStart(2, '0');
  return hours > 0
    ? `${hours}:${String(minutes).padStart(2, '0')}:${seconds}`
    : `${minutes}:${seconds}`;
}

export function kindLabel(kind: CallKind): string {
  return kind === 'video' ? 'Видеозвонок' : 'Аудиозвонок';
}

/** The phase in words, or the running duration once somebody else was there. */
export function phaseText(active: Pick<ActiveCall, 'phase' | 'connectedAt'>, now: number): string {
  switch (active.phase) {
    case 'connecting':
      return 'Соединение…';
    case 'reconnecting':
      return 'Переподключение…';
    case 'ringing':
      return 'Вызов…';
    case 'connected':
      return active.connectedAt === null ? 'На связи' : callClock(now - active.connectedAt);
  }
}

/** "Видеозвонок · 2:05" and the like. */
export function statusLine(
  active: Pick<ActiveCall, 'phase' | 'connectedAt' | 'call'>,
  now: number,
): string {
  return `${kindLabel(active.call.kind)} · ${phaseText(active, now)}`;
}

/** Grid columns by the number of tiles; `wide` is a window of at least 640 px. */
export function gridColumns(count: number, wide: boolean): number {
  if (count <= 1) return 1;
  if (count <= 4) return wide ? 2 : 1;
  if (count <= 9) return wide ? 3 : 2;
  return wide ? 4 : 3;
}

export interface Stage {
  participant: CallParticipant;
  /** The screen or the camera to show; none shows the large avatar. */
  track: MediaTrack | undefined;
  showsScreen: boolean;
}

/** The pinned participant, else the first who shares a screen, else no stage. */
export function stageOf(
  participants: readonly CallParticipant[],
  pinned: string | null,
): Stage | null {
  const chosen = participants.find((participant) => participant.identity === pinned);
  if (chosen) {
    return chosen.screen
      ? { participant: chosen, track: chosen.screen, showsScreen: true }
      : { participant: chosen, track: chosen.camera, showsScreen: false };
  }
  const sharing = participants.find((participant) => participant.screen !== undefined);
  return sharing ? { participant: sharing, track: sharing.screen, showsScreen: true } : null;
}

/** "Ждём ответа…" only while the caller rings alone. */
export function waitingAlone(active: Pick<ActiveCall, 'phase' | 'participants'>): boolean {
  return (
    active.phase === 'ringing' &&
    active.participants.length <= 1 &&
    !active.participants.some((participant) => !participant.isLocal)
  );
}

/** A quality as the screen-share dialog names it. */
export function dialogQualityName(quality: ScreenQuality): string {
  if (quality === '1440p') return '2K';
  if (quality === '2160p') return '4K';
  return quality;
}

/** "Вы показываете экран · 2K, 60 к/с, со звуком". */
export function shareLine(screen: ScreenShareOptions): string {
  const quality = screen.quality === '1440p' ? '2K' : screen.quality;
  return `Вы показываете экран · ${quality}, ${screen.fps} к/с${screen.audio ? ', со звуком' : ''}`;
}

const SHARE_BADGE: Readonly<Record<ScreenQuality, string>> = {
  '720p': 'HD',
  '1080p': 'Full HD',
  '1440p': '2K',
  '2160p': '4K',
};

/** The small player's badge: my share's quality, a remote screen, else the camera or sound. */
export function qualityBadge(
  active: Pick<ActiveCall, 'screen' | 'participants' | 'cameraOn'>,
): string {
  if (active.screen) return SHARE_BADGE[active.screen.quality];
  if (active.participants.some((participant) => !participant.isLocal && participant.screen)) {
    return 'Экран';
  }
  return active.cameraOn ? 'HD' : 'HiFi';
}

/** Share of the small player's activity bar that is filled. */
export function activityLevel(active: Pick<ActiveCall, 'phase' | 'participants'>): number {
  if (active.participants.some((participant) => !participant.isLocal && participant.speaking)) {
    return 1;
  }
  return active.phase === 'connected' ? 0.35 : 0.12;
}

/** Space kept between the small player and the window's edges once it is moved back. */
export const MINI_CALL_MARGIN = 8;

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * How far a card must move to lie inside the window, keeping `MINI_CALL_MARGIN` from its
 * edges. A card larger than the window keeps its top left corner in view, where its controls
 * begin.
 */
export function shiftIntoView(box: Box, view: { width: number; height: number }) {
  const into = (start: number, size: number, room: number) =>
    Math.max(MINI_CALL_MARGIN, Math.min(start, room - size - MINI_CALL_MARGIN)) - start;
  return { x: into(box.left, box.width, view.width), y: into(box.top, box.height, view.height) };
}
