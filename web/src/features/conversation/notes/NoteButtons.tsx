// The composer's note controls: the switch between voice and video notes, and the record button.
import { Mic, Video } from 'lucide-react';
import { recordingSupported } from '../../../lib/recorder';
import { IconButton } from '../../../ui';
import { saveNoteMode, type NoteMode } from './noteMode';

export interface NoteButtonsProps {
  mode: NoteMode;
  onModeChange: (mode: NoteMode) => void;
  onRecord: () => void;
}

export function NoteButtons({ mode, onModeChange, onRecord }: NoteButtonsProps) {
  if (!recordingSupported()) return null;
  const voice = mode === 'voice';
  const switchMode = () => {
    const next: NoteMode = voice ? 'video_note' : 'voice';
    saveNoteMode(next);
    onModeChange(next);
  };
  return (
    <div className="flex items-end gap-1">
      <IconButton
        label={voice ? 'Переключить на видеосообщение' : 'Переключить на голосовое'}
        onClick={switchMode}
      >
        {voice ? <Video /> : <Mic />}
      </IconButton>
      <IconButton
        label={
          voice
            ? 'Записать голосовое (нажмите ещё раз, чтобы отправить)'
            : 'Записать видеосообщение'
        }
        variant="primary"
        onClick={onRecord}
      >
        {voice ? <Mic /> : <Video />}
      </IconButton>
    </div>
  );
}
