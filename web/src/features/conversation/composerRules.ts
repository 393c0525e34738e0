// The composer's decisions, apart from the view: keys, files taken, the right-hand button,
// what a submit does and when the typing signal goes out.
import { ATTACHMENT_MAX_BYTES, MESSAGE_MAX_LENGTH, type Message } from '@kelo/shared';

export const MAX_FILES = 10;
/** The field takes a little more than can be sent, so an over-long text is refused, not cut. */
export const INPUT_LIMIT = MESSAGE_MAX_LENGTH + 100;
export const TYPING_INTERVAL_MS = 2500;

export const EMOJI = [
  '😀',
  '😂',
  '🥰',
  '😍',
  '😎',
  '🤔',
  '😅',
  '😭',
  '😡',
  '👍',
  '👎',
  '🙏',
  '👏',
  '🔥',
  '✨',
  '🎉',
  '❤️',
  '💜',
  '💙',
  '✅',
  '👀',
  '🤝',
  '🚀',
  '☕',
] as const;

export interface KeyInput {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  /** An input-method composition is under way (tracked from composition events). */
  composing: boolean;
  sendOnEnter: boolean;
  text: string;
  editing: boolean;
  replying: boolean;
  /** There is an own message Arrow Up could take for editing. */
  canEditLast: boolean;
}

export type KeyAction = 'submit' | 'cancel' | 'editLast' | 'default';

export function keyAction(input: KeyInput): KeyAction {
  if (input.composing) return 'default';
  switch (input.key) {
    case 'Escape':
      return input.editing || input.replying ? 'cancel' : 'default';
    case 'ArrowUp':
      return input.text === '' && !input.editing && input.canEditLast ? 'editLast' : 'default';
    case 'Enter':
      if (input.sendOnEnter) return input.shiftKey ? 'default' : 'submit';
      return input.ctrlKey || input.metaKey ? 'submit' : 'default';
    default:
      return 'default';
  }
}

/** The newest own message of the first page that Arrow Up turns into an edit. */
export function lastEditable(
  firstPage: readonly Message[] | undefined,
  meId: string | null,
): Message | undefined {
  if (meId === null) return undefined;
  return firstPage?.find(
    (message) =>
      message.senderId === meId &&
      (message.kind === 'text' || message.kind === 'encrypted') &&
      message.deletedAt === null &&
      (message.body ?? '') !== '',
  );
}

export interface TakenFiles<F> {
  /** Added to the tray and uploaded. */
  accepted: F[];
  /** Over the size limit: refused with a toast, yet they used their place in the batch. */
  tooLarge: F[];
}

export function takeFiles<F extends { size: number }>(
  incoming: readonly F[],
  alreadyChosen: number,
): TakenFiles<F> {
  const batch = incoming.slice(0, Math.max(0, MAX_FILES - alreadyChosen));
  return {
    accepted: batch.filter((file) => file.size <= ATTACHMENT_MAX_BYTES),
    tooLarge: batch.filter((file) => file.size > ATTACHMENT_MAX_BYTES),
  };
}

export const tooLargeText = (name: string) => `«${name}» больше 100 МБ`;
export const TOO_LONG_TEXT = `Сообщение длиннее ${MESSAGE_MAX_LENGTH} символов`;

/** Where each tray tile stands. */
export interface TileState {
  done: boolean;
  failed: boolean;
}

const uploading = (tiles: readonly TileState[]) => tiles.some((t) => !t.done && !t.failed);

export type RightButton =
  { kind: 'notes' } | { kind: 'send'; label: 'Сохранить' | 'Отправить'; enabled: boolean };

export function rightButton(input: {
  editing: boolean;
  text: string;
  tiles: readonly TileState[];
  saving: boolean;
}): RightButton {
  const trimmed = input.text.trim();
  if (!input.editing && trimmed === '' && input.tiles.length === 0) return { kind: 'notes' };
  if (input.editing) {
    return { kind: 'send', label: 'Сохранить', enabled: trimmed !== '' && !input.saving };
  }
  const finished = input.tiles.some((tile) => tile.done);
  return {
    kind: 'send',
    label: 'Отправить',
    enabled: (trimmed !== '' || finished) && !uploading(input.tiles),
  };
}

export type SubmitStep =
  | { kind: 'tooLong' }
  | { kind: 'cancelEdit' }
  | { kind: 'save'; text: string }
  | { kind: 'wait' }
  | { kind: 'send'; text: string };

export function submitStep(input: {
  text: string;
  editing: Pick<Message, 'body'> | null;
  tiles: readonly TileState[];
}): SubmitStep {
  const text = input.text.trim();
  if (text.length > MESSAGE_MAX_LENGTH) return { kind: 'tooLong' };
  if (input.editing) {
    if (text === '' || text === (input.editing.body ?? '')) return { kind: 'cancelEdit' };
    return { kind: 'save', text };
  }
  if (uploading(input.tiles)) return { kind: 'wait' };
  if (text === '' && !input.tiles.some((tile) => tile.done)) return { kind: 'wait' };
  return { kind: 'send', text };
}

/** At most one typing signal per interval, only for a non-empty text, none when hidden. */
export function createTypingThrottle(now: () => number = Date.now) {
  let last: number | null = null;
  return (text: string, hideTyping: boolean): boolean => {
    if (text === '' || hideTyping) return false;
    const at = now();
    if (last !== null && at - last <= TYPING_INTERVAL_MS) return false;
    last = at;
    return true;
  };
}
