// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../../../ui';
import { NoteButtons } from './NoteButtons';
import { saveNoteMode, storedNoteMode, type NoteMode } from './noteMode';

const KEY = 'kelo.noteMode';

function canRecord(yes: boolean) {
  vi.stubGlobal('MediaRecorder', yes ? class {} : undefined);
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: yes ? { getUserMedia: () => Promise.reject(new Error('unused')) } : undefined,
  });
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

function show(mode: NoteMode) {
  const onModeChange = vi.fn();
  const onRecord = vi.fn();
  render(
    <TooltipProvider>
      <NoteButtons mode={mode} onModeChange={onModeChange} onRecord={onRecord} />
    </TooltipProvider>,
  );
  return { onModeChange, onRecord };
}

describe('the note buttons', () => {
  it.each([
    [
      'voice',
      'Переключить на видеосообщение',
      'Записать голосовое (нажмите ещё раз, чтобы отправить)',
      'video_note',
    ],
    ['video_note', 'Переключить на голосовое', 'Записать видеосообщение', 'voice'],
  ] as const)('in %s mode offer the other and record', (mode, switchLabel, recordLabel, other) => {
    canRecord(true);
    const { onModeChange, onRecord } = show(mode);
    fireEvent.click(screen.getByRole('button', { name: switchLabel }));
    expect(onModeChange.mock.calls).toEqual([[other]]);
    expect(localStorage.getItem(KEY)).toBe(other);
    fireEvent.click(screen.getByRole('button', { name: recordLabel }));
    expect(onRecord).toHaveBeenCalledTimes(1);
  });

  it('show nothing where the web view cannot record', () => {
    canRecord(false);
    show('voice');
    expect(screen.queryAllByRole('button')).toEqual([]);
  });
});

describe('the remembered note mode', () => {
  it.each([
    [null, 'voice'],
    ['video_note', 'video_note'],
    ['voice', 'voice'],
    ['VIDEO_NOTE', 'voice'],
    [' video_note', 'voice'],
  ])('stored %j reads as %s', (stored, mode) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(storedNoteMode()).toBe(mode);
  });

  it('falls back to voice, and saves nothing without failing, when the storage refuses', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(storedNoteMode()).toBe('voice');
    expect(() => saveNoteMode('video_note')).not.toThrow();
  });
});
