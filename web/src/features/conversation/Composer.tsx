// The strip at the bottom of a chat: write, attach, answer, edit, or record a note.
import type { ChatDetails, Message } from '@kelo/shared';
import {
  Lock,
  Paperclip,
  Pencil,
  CornerUpLeft,
  SendHorizontal,
  Smile,
  X,
  FileText,
} from 'lucide-react';
import { Popover } from 'radix-ui';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ChangeEvent,
  type ClipboardEvent,
  type DragEvent,
  type KeyboardEvent,
  type RefObject,
} from 'react';
import { useChatSummary, useMe, useMessages } from '../../hooks';
import { cn, formatBytes } from '../../lib/format';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { toast, useDrafts, useSettings, useUi } from '../../stores';
import { IconButton } from '../../ui';
import {
  createTypingThrottle,
  EMOJI,
  INPUT_LIMIT,
  keyAction,
  lastEditable,
  MAX_FILES,
  rightButton,
  submitStep,
  takeFiles,
  TOO_LONG_TEXT,
  tooLargeText,
} from './composerRules';
import { replyTargetName } from './names';
import { NoteButtons } from './notes/NoteButtons';
import { NoteRecorderBar } from './notes/NoteRecorderBar';
import { storedNoteMode, type NoteMode } from './notes/noteMode';
import { tileState, usePendingFiles, type PendingFile } from './usePendingFiles';

const FIELD_MAX_HEIGHT_PX = 200;
const NO_MESSAGE: Message | undefined = undefined;

/** An edit's failure: the encryption layer's own refusal text, else the server's fixed text. */
export function editFailureText(failure: unknown): string {
  const coded = typeof (failure as { code?: unknown } | null)?.code === 'string';
  if (!coded && failure instanceof Error && failure.message) return failure.message;
  return humanError(failure);
}

export interface ComposerProps {
  chatId: string;
  details: ChatDetails | undefined;
}

export function Composer({ chatId, details }: ComposerProps) {
  const summary = useChatSummary(chatId);
  const me = useMe();
  const meId = me?.id ?? null;
  // Unknown until the list entry or the details say: nothing uploads or records meanwhile.
  const encrypted = summary?.isE2ee ?? details?.isE2ee ?? null;
  const sealed = encrypted === true;
  const { data: history } = useMessages(chatId);
  const replyTo = useUi((state) => state.replyTo[chatId]) ?? NO_MESSAGE;
  const editing = useUi((state) => state.editing[chatId]) ?? NO_MESSAGE;
  const sendOnEnter = useSettings((state) => state.sendOnEnter);
  const [text, setTextState] = useState(() => useDrafts.getState().drafts[chatId] ?? '');
  const [saving, setSaving] = useState(false);
  const [recording, setRecording] = useState<NoteMode | null>(null);
  const [noteMode, setNoteMode] = useState<NoteMode>(storedNoteMode);
  const [dragging, setDragging] = useState(false);
  const { tiles, add, remove, take, restore } = usePendingFiles(encrypted);
  const field = useRef<HTMLTextAreaElement>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const composing = useRef(false);
  const typingAllowed = useMemo(() => createTypingThrottle(), []);

  const setText = useCallback(
    (next: string) => {
      setTextState(next);
      useDrafts.getState().setDraft(chatId, next);
    },
    [chatId],
  );

  /** Every change of the text, typed or from the emoji panel. */
  const changeText = (next: string) => {
    setText(next);
    if (typingAllowed(next, useSettings.getState().hideTyping)) {
      services().realtime.send({ type: 'typing', chatId });
    }
  };

  // An edit begun (from the menu or Arrow Up) takes the message's text in place of the draft.
  const editId = editing?.id;
  const seenEdit = useRef(editId);
  useEffect(() => {
    if (editId === seenEdit.current) return;
    seenEdit.current = editId;
    if (editing) setText(editing.body ?? '');
    // Only a change of the target matters, not a new copy of the same message.
  }, [editId]);

  // The field takes the focus when the chat opens and whenever a reply or an edit begins.
  const fieldFocus = useUi((state) => state.fieldFocus);
  useEffect(() => {
    field.current?.focus();
  }, [replyTo?.id, editId, fieldFocus]);

  // One line, growing with the text up to its limit, then scrolling.
  useEffect(() => {
    const element = field.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(element.scrollHeight, FIELD_MAX_HEIGHT_PX)}px`;
  }, [text]);

  const addFiles = (incoming: readonly File[]) => {
    const { accepted, tooLarge } = takeFiles(incoming, tiles.length);
    for (const file of tooLarge) toast(tooLargeText(file.name), 'error');
    if (accepted.length > 0) add(accepted);
  };

  const cancel = () => {
    if (editing) {
      useUi.getState().setEditing(chatId, null);
      setText('');
    } else {
      useUi.getState().setReplyTo(chatId, null);
    }
  };

  async function submit() {
    const step = submitStep({ text, editing: editing ?? null, tiles: tiles.map(tileState) });
    switch (step.kind) {
      case 'tooLong':
        toast(TOO_LONG_TEXT, 'error');
        return;
      case 'cancelEdit':
        cancel();
        return;
      case 'save': {
        if (!editing || saving) return;
        setSaving(true);
        try {
          await services().editMessage(editing, step.text);
          useUi.getState().setEditing(chatId, null);
          setText('');
        } catch (failure) {
          toast(editFailureText(failure), 'error');
        } finally {
          setSaving(false);
        }
        return;
      }
      case 'wait':
        return;
      case 'send': {
        const answering = replyTo;
        const held = take();
        const finished = held.filter(
          (tile): tile is PendingFile & Required<Pick<PendingFile, 'result'>> =>
            tile.result !== undefined,
        );
        setText('');
        useUi.getState().setReplyTo(chatId, null);
        try {
          await services().outbox.enqueue(chatId, step.text, {
            ...(answering ? { replyToId: answering.id } : {}),
            ...(finished.length > 0 ? { files: finished.map((tile) => tile.result) } : {}),
          });
        } catch (failure) {
          // The message never reached the outbox: give it back rather than lose it.
          if (useDrafts.getState().drafts[chatId] === undefined) setText(text);
          if (answering && !useUi.getState().editing[chatId]) {
            useUi.getState().setReplyTo(chatId, answering);
          }
          restore(finished);
          toast(humanError(failure), 'error');
        }
        return;
      }
    }
  }

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const last = lastEditable(history?.pages[0]?.items, meId);
    const action = keyAction({
      key: event.key,
      shiftKey: event.shiftKey,
      ctrlKey: event.ctrlKey,
      metaKey: event.metaKey,
      // WebKit's committing key may come after compositionend with isComposing false.
      composing: composing.current || event.nativeEvent.isComposing || event.keyCode === 229,
      sendOnEnter,
      text,
      editing: editing !== undefined,
      replying: replyTo !== undefined,
      canEditLast: last !== undefined,
    });
    if (action === 'default') return;
    event.preventDefault();
    if (action === 'submit') void submit();
    else if (action === 'cancel') cancel();
    else if (last) useUi.getState().setEditing(chatId, last);
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = [...event.clipboardData.files];
    if (files.length === 0 || editing) return;
    event.preventDefault();
    addFiles(files);
  };

  const dropAllowed = (event: DragEvent) =>
    !editing && [...event.dataTransfer.types].includes('Files');

  const onDrop = (event: DragEvent) => {
    setDragging(false);
    if (!dropAllowed(event)) return;
    event.preventDefault();
    addFiles([...event.dataTransfer.files]);
  };

  const onChoose = (event: ChangeEvent<HTMLInputElement>) => {
    addFiles([...(event.target.files ?? [])]);
    // Cleared, so the same file can be chosen again.
    event.target.value = '';
  };

  const right = rightButton({
    editing: editing !== undefined,
    text,
    tiles: tiles.map(tileState),
    saving,
  });
  const onNoteDone = useCallback(() => {
    setRecording(null);
    // Only the reply target goes: an edit begun while recording stays (clearing the reply would
    // end it too).
    const ui = useUi.getState();
    if (ui.replyTo[chatId]) ui.setReplyTo(chatId, null);
  }, [chatId]);

  const banner = editing ?? replyTo;
  const bannerName = replyTo
    ? replyTargetName(replyTo.senderId, {
        meId,
        peer: summary?.peer ?? details?.peer ?? null,
        members: details?.members,
      })
    : '';

  return (
    <div
      className={cn(
        'relative shrink-0 border-t border-border bg-glass px-2 pt-2 pb-[max(8px,env(safe-area-inset-bottom))] sm:px-4',
        dragging && 'ring-2 ring-ring ring-inset',
      )}
      onDragOver={(event) => {
        if (!dropAllowed(event)) return;
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={onDrop}
    >
      {banner && (
        <div className="mb-2 flex items-center gap-3 px-1">
          <span className="text-accent [&_svg]:size-5">
            {editing ? <Pencil aria-hidden /> : <CornerUpLeft aria-hidden />}
          </span>
          <div className="min-w-0 flex-1 border-l-2 border-accent pl-2.5">
            <div className="truncate text-[13px] leading-5 font-semibold text-accent">
              {editing ? 'Редактирование' : `Ответ ${bannerName}`}
            </div>
            <div className="truncate text-[13px] leading-5 text-fg-muted">
              {banner.body || 'Вложение'}
            </div>
          </div>
          <IconButton label="Отменить" tooltip={false} size="sm" onClick={cancel}>
            <X />
          </IconButton>
        </div>
      )}
      {tiles.length > 0 && <Tray tiles={tiles} onRemove={remove} />}
      {recording ? (
        <NoteRecorderBar
          kind={recording}
          chatId={chatId}
          encrypted={sealed}
          {...(replyTo ? { replyToId: replyTo.id } : {})}
          onDone={onNoteDone}
        />
      ) : (
        <div className="flex items-end gap-1.5">
          <input ref={chooser} type="file" multiple hidden onChange={onChoose} data-file-chooser />
          <IconButton
            label={sealed ? 'Прикрепить файл (будет зашифрован)' : 'Прикрепить файл'}
            disabled={encrypted === null || editing !== undefined || tiles.length >= MAX_FILES}
            onClick={() => chooser.current?.click()}
          >
            {sealed ? <Lock /> : <Paperclip />}
          </IconButton>
          <div className="relative flex min-w-0 flex-1 items-end rounded-[20px] border border-border bg-surface px-3.5 focus-within:border-accent">
            <textarea
              ref={field}
              rows={1}
              value={text}
              maxLength={INPUT_LIMIT}
              aria-label="Текст сообщения"
              placeholder={sealed ? 'Зашифрованное сообщение' : 'Сообщение'}
              enterKeyHint={sendOnEnter ? 'send' : 'enter'}
              onChange={(event) => changeText(event.target.value)}
              onKeyDown={onKeyDown}
              onPaste={onPaste}
              onCompositionStart={() => {
                composing.current = true;
              }}
              onCompositionEnd={() => {
                composing.current = false;
              }}
              className="max-h-[200px] min-h-10 flex-1 resize-none bg-transparent py-2.5 pr-8 text-message leading-5 text-fg outline-none placeholder:text-fg-subtle"
            />
            <EmojiPanel
              field={field}
              onPick={(emoji) => {
                changeText(text + emoji);
                field.current?.focus();
              }}
            />
          </div>
          {right.kind === 'notes' ? (
            encrypted !== null && (
              <NoteButtons
                mode={noteMode}
                onModeChange={setNoteMode}
                onRecord={() => setRecording(noteMode)}
              />
            )
          ) : (
            <IconButton
              label={right.label}
              variant="primary"
              disabled={!right.enabled}
              onClick={() => void submit()}
            >
              <SendHorizontal />
            </IconButton>
          )}
        </div>
      )}
    </div>
  );
}

function Tray({
  tiles,
  onRemove,
}: {
  tiles: readonly PendingFile[];
  onRemove: (id: string) => void;
}) {
  return (
    <ul aria-label="Вложения" className="mb-2 flex gap-2 overflow-x-auto px-1 pb-1">
      {tiles.map((tile) => {
        const { done, failed } = tileState(tile);
        return (
          <li
            key={tile.id}
            data-tile-state={done ? 'done' : failed ? 'failed' : 'uploading'}
            className="relative size-20 shrink-0 overflow-hidden rounded-[14px] border border-border bg-surface-2"
          >
            {tile.preview ? (
              <img src={tile.preview} alt="" className="size-full object-cover" />
            ) : (
              <div className="flex size-full flex-col items-center justify-center gap-0.5 px-1.5 text-center">
                <FileText aria-hidden className="size-5 text-fg-muted" />
                <span className="w-full truncate text-[11px] leading-4 font-medium">
                  {tile.file.name}
                </span>
                <span className="text-[10px] leading-3 text-fg-subtle">
                  {formatBytes(tile.file.size)}
                </span>
              </div>
            )}
            {!done && !failed && (
              <div className="absolute inset-x-1.5 bottom-1.5 h-1 overflow-hidden rounded-full bg-black/20">
                <div
                  className="h-full rounded-full bg-accent transition-[width]"
                  style={{ width: `${Math.max(8, tile.progress * 100)}%` }}
                />
              </div>
            )}
            {failed && (
              <div className="absolute inset-0 flex items-center justify-center bg-danger/70 text-xs font-semibold text-white">
                Ошибка
              </div>
            )}
            <button
              type="button"
              aria-label={`Убрать ${tile.file.name}`}
              onClick={() => onRemove(tile.id)}
              className="absolute top-1 right-1 flex size-5 items-center justify-center rounded-full bg-black/55 text-white"
            >
              <X aria-hidden className="size-3.5" />
            </button>
          </li>
        );
      })}
    </ul>
  );
}

function EmojiPanel({
  field,
  onPick,
}: {
  field: RefObject<HTMLTextAreaElement | null>;
  onPick: (emoji: string) => void;
}) {
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <IconButton label="Эмодзи" size="sm" className="absolute right-1 bottom-1">
          <Smile />
        </IconButton>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="top"
          align="end"
          sideOffset={8}
          onOpenAutoFocus={(event) => event.preventDefault()}
          onCloseAutoFocus={(event) => event.preventDefault()}
          // A pick gives the focus back to the field; that must not count as leaving the panel,
          // which stays open across picks until dismissed.
          onFocusOutside={(event) => {
            if (event.target === field.current) event.preventDefault();
          }}
          className="z-50 grid grid-cols-6 gap-1 rounded-[16px] border border-border glass-strong p-2 shadow-lift"
        >
          {EMOJI.map((emoji) => (
            <button
              key={emoji}
              type="button"
              onClick={() => onPick(emoji)}
              className="flex size-9 items-center justify-center rounded-[10px] text-xl transition-transform hover:scale-110 hover:bg-surface-2"
            >
              {emoji}
            </button>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
