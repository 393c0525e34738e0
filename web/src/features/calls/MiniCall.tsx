// The active call as a small card at the bottom right, dragged by its handle only. It is
// moved back inside the window when dropped partly outside or when the window shrinks, as
// nothing else reaches the call's controls. Its screen button never starts a share: it opens
// the full screen, where the choice is made.
import { GripHorizontal, Maximize2 } from 'lucide-react';
import { motion, useDragControls, useMotionValue } from 'motion/react';
import { useCallback, useEffect, useRef } from 'react';
import { useChatSummary } from '../../hooks';
import {
  screenShareSupported,
  setCallVolume,
  setMinimized,
  stopScreenShare,
  type ActiveCall,
} from '../../lib/calls';
import { cn } from '../../lib/format';
import { Avatar, IconButton } from '../../ui';
import { useStatus } from './callHooks';
import { activityLevel, qualityBadge, shiftIntoView } from './callView';
import { CameraButton, HangupButton, MicButton, ScreenButton } from './controls';
import { VideoView } from './VideoView';

export interface MiniCallProps {
  active: ActiveCall;
  /** Back to the full screen with the screen-share dialog open. */
  onShare: () => void;
}

export function MiniCall({ active, onShare }: MiniCallProps) {
  const chat = useChatSummary(active.call.chatId);
  const title = chat?.title || 'Звонок';
  const status = useStatus(active);
  const drag = useDragControls();
  const card = useRef<HTMLDivElement>(null);
  const x = useMotionValue(0);
  const y = useMotionValue(0);
  const keepInView = useCallback(() => {
    const box = card.current?.getBoundingClientRect();
    if (!box) return;
    const shift = shiftIntoView(box, { width: window.innerWidth, height: window.innerHeight });
    if (shift.x !== 0) x.jump(x.get() + shift.x);
    if (shift.y !== 0) y.jump(y.get() + shift.y);
  }, [x, y]);
  useEffect(() => {
    window.addEventListener('resize', keepInView);
    return () => window.removeEventListener('resize', keepInView);
  }, [keepInView]);
  const remotes = active.participants.filter((participant) => !participant.isLocal);
  const screen = remotes.find((participant) => participant.screen)?.screen;
  const speaking = remotes.some((participant) => participant.speaking);
  const volume = Math.round(active.volume * 100);
  return (
    <motion.div
      ref={card}
      style={{ x, y }}
      onDragEnd={keepInView}
      role="dialog"
      aria-label={`Звонок: ${title}`}
      data-call-screen="mini"
      drag
      dragControls={drag}
      dragListener={false}
      dragMomentum={false}
      className="pointer-events-auto fixed right-4 bottom-4 z-40 flex w-[300px] animate-pop-in flex-col gap-2.5 rounded-[20px] border border-white/10 bg-[#15131f]/95 p-3 text-white shadow-lift backdrop-blur"
    >
      <div className="flex items-center justify-between">
        <IconButton
          label="Развернуть звонок"
          size="sm"
          className="text-white/75 hover:bg-white/12 hover:text-white"
          onClick={() => setMinimized(false)}
        >
          <Maximize2 />
        </IconButton>
        <button
          type="button"
          aria-label="Перетащить"
          onPointerDown={(event) => drag.start(event)}
          className="focus-ring flex h-8 flex-1 cursor-grab touch-none items-center justify-center rounded-full text-white/45 hover:text-white/80 active:cursor-grabbing"
        >
          <GripHorizontal aria-hidden className="size-5" />
        </button>
        <HangupButton size="sm" className="bg-transparent text-white/75 hover:bg-danger" />
      </div>
      {screen && (
        <div className="aspect-video overflow-hidden rounded-[14px] bg-black">
          <VideoView track={screen} fit="contain" />
        </div>
      )}
      <div className="flex items-center gap-3">
        <span className="relative inline-flex shrink-0">
          {speaking && (
            <span
              aria-hidden
              className="absolute -inset-1 animate-ping rounded-full bg-accent/40"
            />
          )}
          <Avatar
            id={chat?.peer?.id ?? active.call.chatId}
            name={title}
            src={chat?.avatarUrl}
            size="sm"
          />
        </span>
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-sm font-semibold">{title}</span>
          <span data-call-status className="truncate text-xs text-white/60">
            {status}
          </span>
        </span>
        <MicButton on={active.micOn} size="md" />
        <HangupButton size="md" />
      </div>
      <div aria-hidden className="h-1 overflow-hidden rounded-full bg-white/10">
        <div
          data-activity={activityLevel(active)}
          className={cn('h-full rounded-full bg-accent transition-[width] duration-300')}
          style={{ width: `${activityLevel(active) * 100}%` }}
        />
      </div>
      <div className="flex items-center gap-2">
        <input
          type="range"
          min={0}
          max={100}
          value={volume}
          aria-label="Громкость собеседников"
          onChange={(event) => setCallVolume(Number(event.target.value) / 100)}
          className="min-w-0 flex-1 accent-[var(--accent)]"
        />
        {screenShareSupported() && (
          <ScreenButton
            size="sm"
            sharing={active.screen !== null}
            label="Демонстрация экрана"
            onShare={onShare}
            onStop={() => void stopScreenShare()}
          />
        )}
        <CameraButton on={active.cameraOn} size="sm" />
        <span
          data-quality-badge
          className="rounded-md bg-white/12 px-1.5 py-0.5 text-[11px] font-semibold tracking-wide"
        >
          {qualityBadge(active)}
        </span>
      </div>
    </motion.div>
  );
}
