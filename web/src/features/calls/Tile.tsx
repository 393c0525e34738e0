// One participant of the call: the camera or the avatar, the microphone and the name, and on a
// remote picture the pin that puts it on the stage.
import type { PublicUser } from '@kelo/shared';
import { Mic, MicOff, MonitorUp, Pin } from 'lucide-react';
import { setPinned, type CallParticipant } from '../../lib/calls';
import { cn } from '../../lib/format';
import { Avatar } from '../../ui';
import { VideoView } from './VideoView';

/** "Вы", else the member's display name, else the media server's name. */
export function participantName(
  participant: CallParticipant,
  members: ReadonlyMap<string, PublicUser>,
): string {
  if (participant.isLocal) return 'Вы';
  return members.get(participant.userId)?.displayName || participant.name;
}

export function ParticipantAvatar({
  participant,
  members,
  size,
}: {
  participant: CallParticipant;
  members: ReadonlyMap<string, PublicUser>;
  size: 'md' | 'xl';
}) {
  const member = members.get(participant.userId);
  return (
    <span className="relative inline-flex">
      {participant.speaking && (
        <span aria-hidden className="absolute -inset-1.5 animate-ping rounded-full bg-accent/30" />
      )}
      <Avatar
        id={participant.userId}
        name={member?.displayName || participant.name}
        src={member?.avatarUrl}
        size={size}
      />
    </span>
  );
}

export interface TileProps {
  participant: CallParticipant;
  members: ReadonlyMap<string, PublicUser>;
  /** The small tile of the strip under the stage. */
  compact?: boolean;
}

export function Tile({ participant, members, compact = false }: TileProps) {
  const name = participantName(participant, members);
  const pinnable = !participant.isLocal && (participant.camera || participant.screen);
  return (
    <div
      role="group"
      aria-label={`Участник ${name}`}
      data-speaking={participant.speaking || undefined}
      className={cn(
        // The call screens are dark in both themes.
        'group relative flex items-center justify-center overflow-hidden rounded-[18px] bg-white/[0.07]',
        'ring-2 transition-shadow duration-150',
        participant.speaking ? 'ring-accent' : 'ring-transparent',
        compact ? 'h-24 w-36 shrink-0' : 'size-full min-h-28',
      )}
    >
      {participant.camera ? (
        <VideoView track={participant.camera} mirror={participant.isLocal} />
      ) : (
        <ParticipantAvatar
          participant={participant}
          members={members}
          size={compact ? 'md' : 'xl'}
        />
      )}
      <span className="absolute bottom-2 left-2 flex max-w-[calc(100%-16px)] items-center gap-1.5 rounded-full bg-black/55 px-2 py-0.5 text-xs font-medium text-white [&_svg]:size-3.5 [&_svg]:shrink-0">
        {participant.micOn ? (
          <Mic role="img" aria-label="микрофон включён" />
        ) : (
          <MicOff role="img" aria-label="микрофон выключен" className="text-red-300" />
        )}
        <span className="truncate">{name}</span>
        {participant.screen && <MonitorUp role="img" aria-label="показывает экран" />}
      </span>
      {pinnable && (
        <button
          type="button"
          aria-label={`Закрепить ${name}`}
          onClick={() => setPinned(participant.identity)}
          className="focus-ring absolute top-2 right-2 inline-flex size-8 items-center justify-center rounded-full bg-black/55 text-white opacity-0 transition-opacity group-hover:opacity-100 focus-visible:opacity-100 [&_svg]:size-4"
        >
          <Pin />
        </button>
      )}
    </div>
  );
}
