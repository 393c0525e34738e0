// The buttons the full screen and the small player share.
import { Mic, MicOff, PhoneOff, ScreenShare, ScreenShareOff, Video, VideoOff } from 'lucide-react';
import { hangup, toggleCamera, toggleMic } from '../../lib/calls';
import { cn } from '../../lib/format';
import { IconButton } from '../../ui';
import type { IconButtonSize } from '../../ui/IconButton';

interface ControlProps {
  size?: IconButtonSize;
  className?: string;
}

/** Off is the state to notice: it gets the strong look. */
const offLook = 'bg-white text-neutral-900 hover:bg-white/90 hover:text-neutral-900';
const onLook = 'bg-white/12 text-white hover:bg-white/20 hover:text-white';

export function MicButton({ on, size = 'lg', className }: ControlProps & { on: boolean }) {
  return (
    <IconButton
      label={on ? 'Выключить микрофон' : 'Включить микрофон'}
      size={size}
      className={cn(on ? onLook : offLook, className)}
      onClick={() => void toggleMic()}
    >
      {on ? <Mic /> : <MicOff />}
    </IconButton>
  );
}

export function CameraButton({ on, size = 'lg', className }: ControlProps & { on: boolean }) {
  return (
    <IconButton
      label={on ? 'Выключить камеру' : 'Включить камеру'}
      size={size}
      className={cn(on ? onLook : offLook, className)}
      onClick={() => void toggleCamera()}
    >
      {on ? <Video /> : <VideoOff />}
    </IconButton>
  );
}

/** While sharing it stops the share; otherwise `onShare` says what asking for one does. */
export function ScreenButton({
  sharing,
  label,
  onShare,
  onStop,
  size = 'lg',
  className,
}: ControlProps & { sharing: boolean; label: string; onShare: () => void; onStop: () => void }) {
  return (
    <IconButton
      label={sharing ? 'Остановить демонстрацию' : label}
      size={size}
      className={cn(sharing ? 'bg-accent text-accent-fg hover:bg-accent' : onLook, className)}
      onClick={sharing ? onStop : onShare}
    >
      {sharing ? <ScreenShareOff /> : <ScreenShare />}
    </IconButton>
  );
}

export function HangupButton({ size = 'lg', className }: ControlProps) {
  return (
    <IconButton
      label="Завершить звонок"
      size={size}
      className={cn(
        'bg-danger text-white hover:bg-danger hover:brightness-110 hover:text-white',
        className,
      )}
      onClick={() => void hangup()}
    >
      <PhoneOff />
    </IconButton>
  );
}
