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
