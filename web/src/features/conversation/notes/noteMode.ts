// The kind of note the record button makes, remembered across starts.
export type NoteMode = 'voice' | 'video_note';

const NOTE_MODE_KEY = 'kelo.noteMode';

/** The note mode the user chose last; voice when none was stored. */
export function storedNoteMode(): NoteMode {
  try {
    return globalThis.localStorage?.getItem(NOTE_MODE_KEY) === 'video_note'
      ? 'video_note'
      : 'voice';
  } catch {
    return 'voice';
  }
}

/** Remembers the chosen mode; a storage that refuses is ignored. */
export function saveNoteMode(mode: NoteMode): void {
  try {
    globalThis.localStorage?.setItem(NOTE_MODE_KEY, mode);
  } catch {
    // the choice then lasts only as long as the composer
  }
}
