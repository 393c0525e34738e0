// The conversation header's call buttons and the strip under it that offers to join a call
// going on in the chat.
import type { Call } from '@kelo/shared';
import { Phone, PhoneIncoming, Video } from 'lucide-react';
import { startCall, useCall } from '../../lib/calls';
import { plural } from '../../lib/format';
import { Button, IconButton } from '../../ui';

export interface CallButtonsProps {
  chatId: string;
  disabled: boolean;
}

/** Only while the server offers calls; disabled while this chat's call is the active one. */
export function CallButtons({ chatId, disabled }: CallButtonsProps) {
  const enabled = useCall((state) => state.enabled);
  const here = useCall((state) => state.active?.call.chatId === chatId);
  if (!enabled) return null;
  const off = disabled || here;
  return (
    <>
      <IconButton
        label="Аудиозвонок"
        disabled={off}
        onClick={() => void startCall(chatId, 'audio')}
      >
        <Phone />
      </IconButton>
      <IconButton
        label="Видеозвонок"
        disabled={off}
        onClick={() => void startCall(chatId, 'video')}
      >
        <Video />
      </IconButton>
    </>
  );
}

/** "Идёт видеозвонок · 3 участника". */
export function ongoingText(call: Call): string {
  const count = call.participants.length;
  const kind = call.kind === 'video' ? 'видеозвонок' : 'звонок';
  return `Идёт ${kind} · ${count} ${plural(count, 'участник', 'участника', 'участников')}`;
}

export function OngoingCallBanner({ chatId }: { chatId: string }) {
  const call = useCall((state) => {
    const ongoing = state.ongoing.get(chatId);
    const shown =
      ongoing !== undefined &&
      ongoing.participants.length > 0 &&
      state.active?.call.chatId !== chatId &&
      state.incoming?.chatId !== chatId;
    return shown ? ongoing : null;
  });
  if (!call) return null;
  return (
    <div
      role="status"
      data-call-banner
      className="flex shrink-0 items-center gap-3 border-b border-border bg-accent-soft px-4 py-2 text-accent"
    >
      <PhoneIncoming aria-hidden className="size-4 shrink-0" />
      <span className="min-w-0 flex-1 truncate text-sm font-medium">{ongoingText(call)}</span>
      {/* Starting a call where one goes on joins it, with the camera for a video call. */}
      <Button size="sm" onClick={() => void startCall(chatId, call.kind)}>
        Присоединиться
      </Button>
    </div>
  );
}
