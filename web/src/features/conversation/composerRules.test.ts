import { describe, expect, it } from 'vitest';
import { ME_ID, message } from '../../testing/chatFixtures';
import {
  createTypingThrottle,
  keyAction,
  lastEditable,
  rightButton,
  submitStep,
  takeFiles,
  type KeyInput,
} from './composerRules';

const key = (fields: Partial<KeyInput>): KeyInput => ({
  key: 'Enter',
  shiftKey: false,
  ctrlKey: false,
  metaKey: false,
  composing: false,
  sendOnEnter: true,
  text: 'hi',
  editing: false,
  replying: false,
  canEditLast: true,
  ...fields,
});

describe('composer keys', () => {
  it.each([
    ['Enter sends', {}, 'submit'],
    ['Shift+Enter breaks the line', { shiftKey: true }, 'default'],
    ['Enter while composing never sends', { composing: true }, 'default'],
    ['Enter with sending on Enter off breaks the line', { sendOnEnter: false }, 'default'],
    ['Ctrl+Enter with it off sends', { sendOnEnter: false, ctrlKey: true }, 'submit'],
    ['Cmd+Enter with it off sends', { sendOnEnter: false, metaKey: true }, 'submit'],
    ['Escape while replying cancels', { key: 'Escape', replying: true }, 'cancel'],
    ['Escape while editing cancels', { key: 'Escape', editing: true }, 'cancel'],
    ['Escape otherwise does its usual', { key: 'Escape' }, 'default'],
    ['Arrow Up in an empty field edits the last', { key: 'ArrowUp', text: '' }, 'editLast'],
    ['Arrow Up over text moves the caret', { key: 'ArrowUp' }, 'default'],
    [
      'Arrow Up while editing moves the caret',
      { key: 'ArrowUp', text: '', editing: true },
      'default',
    ],
    ['Arrow Up with nothing to edit', { key: 'ArrowUp', text: '', canEditLast: false }, 'default'],
  ] as const)('%s', (_name, fields, action) => {
    expect(keyAction(key(fields))).toBe(action);
  });

  it('Arrow Up takes the newest own text or encrypted message with a body, skipping the rest', () => {
    const page = [
      message(6, { senderId: null }),
      message(5, { senderId: ME_ID, deletedAt: '2026-01-01T00:00:00.000Z', body: null }),
      message(4, { senderId: ME_ID, kind: 'media', body: 'caption' }),
      message(3, { senderId: ME_ID, kind: 'encrypted', body: '' }),
      message(2, { senderId: ME_ID, kind: 'encrypted', body: 'sealed text' }),
      message(1, { senderId: ME_ID }),
    ];
    expect(lastEditable(page, ME_ID)?.body).toBe('sealed text');
    expect(lastEditable(page.slice(0, 4), ME_ID)).toBeUndefined();
  });
});

describe('taking files', () => {
  const file = (size: number) => ({ size });
  const BIG = 104_857_601;
  it.each([
    ['12 with none chosen', Array.from({ length: 12 }, () => file(1)), 0, 10, 0],
    ['12 with 8 chosen', Array.from({ length: 12 }, () => file(1)), 8, 2, 0],
    ['any with 10 chosen', [file(1)], 10, 0, 0],
    ['a file over 100 MiB keeps its place', [file(BIG), file(1), file(1)], 8, 1, 1],
    ['exactly 100 MiB is accepted', [file(104_857_600)], 0, 1, 0],
  ])('%s', (_name, incoming, chosen, accepted, refused) => {
    const taken = takeFiles(incoming, chosen);
    expect([taken.accepted.length, taken.tooLarge.length]).toEqual([accepted, refused]);
  });
});

describe('the right-hand button and submit', () => {
  const done = { done: true, failed: false };
  const running = { done: false, failed: false };
  const failed = { done: false, failed: true };

  it.each([
    ['nothing to send: the note buttons', false, '  ', [], false, { kind: 'notes' }],
    ['text', false, 'hi', [], false, { kind: 'send', label: 'Отправить', enabled: true }],
    [
      'an upload running',
      false,
      'hi',
      [done, running],
      false,
      { kind: 'send', label: 'Отправить', enabled: false },
    ],
    [
      'only finished files',
      false,
      '',
      [done],
      false,
      { kind: 'send', label: 'Отправить', enabled: true },
    ],
    [
      'only a failed file',
      false,
      '',
      [failed],
      false,
      { kind: 'send', label: 'Отправить', enabled: false },
    ],
    ['an empty edit', true, ' ', [], false, { kind: 'send', label: 'Сохранить', enabled: false }],
    [
      'an edit being saved',
      true,
      'x',
      [],
      true,
      { kind: 'send', label: 'Сохранить', enabled: false },
    ],
    ['an edit', true, 'x', [], false, { kind: 'send', label: 'Сохранить', enabled: true }],
  ] as const)('%s', (_name, editing, text, tiles, saving, expected) => {
    expect(rightButton({ editing, text, tiles, saving })).toEqual(expected);
  });

  const long = (n: number) => 'я'.repeat(n);
  it.each([
    [
      '4096 after trimming is sent',
      `  ${long(4096)}\n`,
      null,
      [],
      { kind: 'send', text: long(4096) },
    ],
    ['4097 is too long', long(4097), null, [], { kind: 'tooLong' }],
    ['too long wins over an edit', long(4097), { body: 'a' }, [], { kind: 'tooLong' }],
    ['an unchanged edit ends', ' a ', { body: 'a' }, [], { kind: 'cancelEdit' }],
    ['an emptied edit ends', ' ', { body: 'a' }, [], { kind: 'cancelEdit' }],
    ['a changed edit saves', 'b ', { body: 'a' }, [], { kind: 'save', text: 'b' }],
    ['1 of 3 uploads running waits', 'x', null, [done, running, done], { kind: 'wait' }],
    ['attachments only send an empty text', '', null, [done, failed], { kind: 'send', text: '' }],
    ['nothing at all waits', ' ', null, [failed], { kind: 'wait' }],
  ] as const)('%s', (_name, text, editing, tiles, expected) => {
    expect(submitStep({ text, editing, tiles })).toEqual(expected);
  });
});

describe('typing signal', () => {
  it('goes out at most once per 2.5 s, for a text, never when hidden', () => {
    let now = 10_000;
    const signal = createTypingThrottle(() => now);
    const burst = (texts: string[], hidden = false) =>
      texts.map((text) => {
        now += 500;
        return signal(text, hidden);
      });
    // 2.5 s after the signal is not yet more than the interval; 3 s is.
    expect(burst(['a', 'ab', 'abc', 'abcd', 'abcde', 'abcdef', 'abcdefg'])).toEqual([
      true,
      false,
      false,
      false,
      false,
      false,
      true,
    ]);
    expect(burst(['', '', '', '', '', ''])).toEqual([false, false, false, false, false, false]);
    expect(burst(['x'], true)).toEqual([false]);
    expect(burst(['x'])).toEqual([true]);
  });
});
