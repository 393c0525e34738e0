// The active call over the whole window: the stage or the grid of participants, the controls,
// and the line that says a screen is being shown. Its close request minimises it: only
// "Завершить звонок" ends a call.
import type { PublicUser } from '@kelo/shared';
import { Maximize, Minimize2, MonitorUp, PinOff, SignalLow, Volume2 } from 'lucide-react';
import { Dialog as Primitive } from 'radix-ui';
import { useRef } from 'react';
import { useMediaQuery, WIDE_QUERY } from '../../hooks';
import {
  enableAudioPlayback,
  screenShareSupported,
  setMinimized,
  setPinned,
  stopScreenShare,
  type ActiveCall,
} from '../../lib/calls';
import { IconButton } from '../../ui';
import { useCallTitle, useMembers, useStatus } from './callHooks';
import { gridColumns, shareLine, stageOf, waitingAlone, type Stage } from './callView';
import { CameraButton, HangupButton, MicButton, ScreenButton } from './controls';
import { ScreenShareDialog } from './ScreenShareDialog';
import { ParticipantAvatar, participantName, Tile } from './Tile';
import { VideoView } from './VideoView';

export interface FullCallProps {
  active: ActiveCall;
  shareOpen: boolean;
  onShareOpenChange: (open: boolean) => void;
}

export function FullCall({ active, shareOpen, onShareOpenChange }: FullCallProps) {
  const title = useCallTitle(active.call.chatId, 'Звонок');
  const members = useMembers(active.call.chatId);
  const status = useStatus(active);
  const stage = stageOf(active.participants, active.pinned);
  const local = active.participants.find((participant) => participant.isLocal);
  return (
    <Primitive.Root open onOpenChange={(open) => !open && setMinimized(true)}>
      <Primitive.Portal>
        <Primitive.Content
          data-call-screen="full"
          aria-describedby={undefined}
          // Focus on a button would open its tooltip, which would then take the first Escape.
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            (event.currentTarget as HTMLElement).focus();
          }}
          className="fixed inset-0 z-50 flex animate-fade-in flex-col bg-[#0c0b14] text-white outline-none"
        >
          <Primitive.Title className="sr-only">{`Звонок: ${title}`}</Primitive.Title>
          <header data-drag-region className="flex shrink-0 items-center gap-3 px-4 pt-3 pb-2">
            <div className="flex min-w-0 flex-1 flex-col">
              <span className="truncate text-[15px] leading-5 font-semibold">{title}</span>
              <span className="flex items-center gap-2 text-[13px] leading-[18px] text-white/65">
                <span data-call-status>{status}</span>
                {local?.quality === 'poor' && (
                  <span className="flex items-center gap-1 text-amber-300">
                    <SignalLow aria-hidden className="size-3.5" />
                    слабая связь
                  </span>
                )}
              </span>
            </div>
            <IconButton
              label="Свернуть"
              className="text-white/80 hover:bg-white/12 hover:text-white"
              onClick={() => setMinimized(true)}
            >
              <Minimize2 />
            </IconButton>
          </header>
          <main className="flex min-h-0 flex-1 flex-col gap-3 px-4">
            {stage ? (
              <StageView stage={stage} active={active} members={members} />
            ) : (
              <Grid active={active} members={members} />
            )}
          </main>
          <footer className="flex shrink-0 flex-col items-center gap-2 px-4 pt-3 pb-5">
            <div className="flex items-center gap-3">
              {active.audioBlocked && (
                <IconButton
                  label="Включить звук"
                  size="lg"
                  className="bg-amber-400 text-neutral-900 hover:bg-amber-300 hover:text-neutral-900"
                  onClick={() => void enableAudioPlayback()}
                >
                  <Volume2 />
                </IconButton>
              )}
              <MicButton on={active.micOn} />
              <CameraButton on={active.cameraOn} />
              {screenShareSupported() && (
                <ScreenButton
                  sharing={active.screen !== null}
                  label="Демонстрация экрана (720p / 1080p / 2K)"
                  onShare={() => onShareOpenChange(true)}
                  onStop={() => void stopScreenShare()}
                />
              )}
              <HangupButton />
            </div>
            {active.screen && (
              <p data-share-line className="text-xs text-white/65">
                {shareLine(active.screen)}
              </p>
            )}
          </footer>
          <ScreenShareDialog open={shareOpen} onOpenChange={onShareOpenChange} />
        </Primitive.Content>
      </Primitive.Portal>
    </Primitive.Root>
  );
}

function Grid({
  active,
  members,
}: {
  active: ActiveCall;
  members: ReadonlyMap<string, PublicUser>;
}) {
  const wide = useMediaQuery(WIDE_QUERY);
  const columns = gridColumns(active.participants.length, wide);
  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div
        data-call-grid={columns}
        className="grid min-h-0 flex-1 auto-rows-fr gap-3"
        style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
      >
        {active.participants.map((participant) => (
          <Tile key={participant.identity} participant={participant} members={members} />
        ))}
      </div>
      {waitingAlone(active) && (
        <p className="pointer-events-none absolute inset-x-0 bottom-6 text-center text-sm text-white/70">
          Ждём ответа…
        </p>
      )}
    </div>
  );
}

function StageView({
  stage,
  active,
  members,
}: {
  stage: Stage;
  active: ActiveCall;
  members: ReadonlyMap<string, PublicUser>;
}) {
  const frame = useRef<HTMLDivElement>(null);
  const { participant } = stage;
  const toggleFullscreen = () => {
    const request = document.fullscreenElement
      ? document.exitFullscreen()
      : frame.current?.requestFullscreen();
    // A refusal leaves the stage where it is.
    void request?.catch(() => {});
  };
  return (
    <>
      <div
        ref={frame}
        data-call-stage={participant.identity}
        className="group relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-[20px] bg-black"
      >
        {stage.track ? (
          <VideoView
            track={stage.track}
            fit="contain"
            mirror={participant.isLocal && !stage.showsScreen}
          />
        ) : (
          <span className="scale-150">
            <ParticipantAvatar participant={participant} members={members} size="xl" />
          </span>
        )}
        <span className="absolute bottom-3 left-3 flex items-center gap-1.5 rounded-full bg-black/60 px-2.5 py-1 text-[13px] font-medium [&_svg]:size-4">
          {stage.showsScreen && <MonitorUp role="img" aria-label="экран" />}
          <span>{participantName(participant, members)}</span>
          {stage.showsScreen && participant.screenHasAudio && (
            <Volume2 role="img" aria-label="со звуком" />
          )}
        </span>
        <div className="absolute top-3 right-3 flex gap-2 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
          {active.pinned !== null && (
            <IconButton
              label="Открепить"
              className="bg-black/60 text-white hover:bg-black/75 hover:text-white"
              onClick={() => setPinned(null)}
            >
              <PinOff />
            </IconButton>
          )}
          <IconButton
            label="На весь экран"
            className="bg-black/60 text-white hover:bg-black/75 hover:text-white"
            onClick={toggleFullscreen}
          >
            <Maximize />
          </IconButton>
        </div>
      </div>
      <div data-call-strip className="flex shrink-0 gap-2 overflow-x-auto pb-1">
        {active.participants.map((item) => (
          <Tile key={item.identity} participant={item} members={members} compact />
        ))}
      </div>
    </>
  );
}
