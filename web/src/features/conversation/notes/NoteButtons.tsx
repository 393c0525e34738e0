// The note mode switch and record button. Recording comes with the media views; until then no
// place offers it, so the composer shows the send button alone.
import type { NoteMode } from './noteMode';

export interface NoteButtonsProps {
  mode: NoteMode;
  onModeChange: (mode: NoteMode) => void;
  onRecord: () => void;
}

export function NoteButtons(_props: NoteButtonsProps): null {
  return null;
}
