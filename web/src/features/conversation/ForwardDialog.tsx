// Picks the chats a message is forwarded to. The selection is the list's, so it outlives a
// closed dialog.
import { FORWARD_TARGETS_MAX, type Message } from '@kelo/shared';
import { Check } from 'lucide-react';
import { useState } from 'react';
import { useChats } from '../../hooks';
import { cn } from '../../lib/format';
import { toast, useUi } from '../../stores';
import { Button, Dialog } from '../../ui';
import { ChatAvatar } from '../chats/ChatListItem';
import { DELETED_ACCOUNT } from '../chats/chatList';
import { forwardTargets, toggledSelection } from './forwardTargets';
import { forwardMessage } from './messageActions';

export function forwardLabel(count: number): string {
  return count > 1 ? `Переслать в ${count} чата` : 'Переслать';
}

export const FORWARD_LIMIT_TEXT = `Можно выбрать не больше ${FORWARD_TARGETS_MAX} чатов`;

export interface ForwardDialogProps {
  message: Message | null;
  onClose: () => void;
  selection: readonly string[];
  onSelectionChange: (selection: string[]) => void;
}

export function ForwardDialog({
  message,
  onClose,
  selection,
  onSelectionChange,
}: ForwardDialogProps) {
  const { data: chats } = useChats();
  const targets = forwardTargets(chats ?? []);
  // The selection outlives the dialog: a chat that stopped taking posts meanwhile drops out.
  const picked = selection.filter((id) => targets.some((chat) => chat.id === id));
  const full = picked.length >= FORWARD_TARGETS_MAX;
  const [busy, setBusy] = useState(false);

  const toggle = (chatId: string) => onSelectionChange(toggledSelection(picked, chatId));

  async function send() {
    if (!message || picked.length === 0) return;
    setBusy(true);
    const chosen = [...picked];
    const sent = await forwardMessage(message, chosen);
    setBusy(false);
    if (!sent) return;
    toast('Сообщение переслано', 'success');
    onSelectionChange([]);
    onClose();
    const [only] = chosen;
    if (chosen.length === 1 && only) useUi.getState().openChat(only);
  }

  return (
    <Dialog
      open={message !== null}
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
      title="Переслать"
      description="Выберите чаты"
    >
      <ul className="-mx-2 flex max-h-[50vh] flex-col gap-0.5 overflow-y-auto" aria-label="Чаты">
        {targets.map((chat) => {
          const on = picked.includes(chat.id);
          const title = chat.title || DELETED_ACCOUNT;
          return (
            <li key={chat.id}>
              <button
                type="button"
                role="switch"
                aria-checked={on}
                disabled={full && !on}
                onClick={() => toggle(chat.id)}
                className={cn(
                  'focus-ring flex w-full items-center gap-3 rounded-[14px] px-2 py-1.5 text-left transition-colors disabled:opacity-50',
                  on ? 'bg-accent-soft' : 'enabled:hover:bg-surface-2',
                )}
              >
                <ChatAvatar chat={chat} name={title} />
                <span className="min-w-0 flex-1 truncate text-[15px] font-medium">{title}</span>
                <span
                  className={cn(
                    'flex size-6 items-center justify-center rounded-full border-2 transition-colors',
                    on ? 'border-transparent bg-accent text-accent-fg' : 'border-border-strong',
                  )}
                >
                  {on && <Check aria-hidden className="size-4" strokeWidth={3} />}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      {full && <p className="mt-3 text-center text-[13px] text-fg-muted">{FORWARD_LIMIT_TEXT}</p>}
      <Button
        block
        className="mt-4"
        disabled={picked.length === 0}
        loading={busy}
        onClick={() => void send()}
      >
        {forwardLabel(picked.length)}
      </Button>
    </Dialog>
  );
}
