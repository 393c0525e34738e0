// The live note recorder. Recording comes with the media views; until then a recorder ends at
// once and sends nothing.
import { useEffect } from 'react';
import type { NoteMode } from './noteMode';

export interface NoteRecorderBarProps {
  kind: NoteMode;
  chatId: string;
  encrypted: boolean;
  replyToId?: string;
  onDone: () => void;
}

export function NoteRecorderBar({ onDone }: NoteRecorderBarProps): null {
  useEffect(() => onDone(), [onDone]);
  return null;
}
