// A group's or channel's settings for its owner and admins; only what changed is sent.
import type { ChatDetails } from '@kelo/shared';
import { useState, type FormEvent } from 'react';
import { keys } from '../../lib/cache';
import { cn } from '../../lib/format';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { toast } from '../../stores';
import { Button, Dialog, DialogActions, Input, Switch } from '../../ui';
import { isValidLinkName } from '../chats/newChat';
import { settingsChanges, settingsFormOf, typedLinkName, type SettingsForm } from './infoRules';

export interface ChatSettingsDialogProps {
  details: ChatDetails;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function ChatSettingsDialog({ details, open, onOpenChange }: ChatSettingsDialogProps) {
  const channel = details.type === 'channel';
  // Each opening starts a new form from the details of that moment; a closing keeps the form
  // on screen while the dialog fades out.
  const [opening, setOpening] = useState(0);
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setOpening((count) => count + 1);
  }
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={channel ? 'Настройки канала' : 'Настройки группы'}
    >
      <SettingsFormView key={opening} details={details} onDone={() => onOpenChange(false)} />
    </Dialog>
  );
}

function SettingsFormView({ details, onDone }: { details: ChatDetails; onDone: () => void }) {
  // The details refetch on every change another admin makes; the form is compared with what it
  // started from, so a field this user left alone is never sent back with its old value.
  const [opened] = useState(details);
  const channel = opened.type === 'channel';
  const [form, setForm] = useState<SettingsForm>(() => settingsFormOf(opened));
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const set = (change: Partial<SettingsForm>) => setForm((current) => ({ ...current, ...change }));

  const linkWanted = channel && form.isPublic;
  const linkInvalid = linkWanted && form.username !== '' && !isValidLinkName(form.username);
  const ready = form.title.trim() !== '' && (!linkWanted || isValidLinkName(form.username));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready || busy) return;
    const body = settingsChanges(opened, form);
    if (body === null) {
      onDone();
      return;
    }
    setBusy(true);
    setFailure(null);
    try {
      const { api, queryClient } = services();
      const answer = await api.chats.update(opened.id, body);
      queryClient.setQueryData(keys.chat(opened.id), answer);
      void queryClient.invalidateQueries({ queryKey: keys.chats });
      toast('Сохранено', 'success');
      onDone();
    } catch (error) {
      setFailure(humanError(error));
      setBusy(false);
    }
  };

  return (
    <form className="flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
      <Input
        label="Название"
        value={form.title}
        maxLength={128}
        onChange={(event) => set({ title: event.target.value })}
      />
      <label className="flex flex-col">
        <span className="mb-1.5 px-0.5 text-[13px] font-medium text-fg-muted">Описание</span>
        <textarea
          value={form.description}
          rows={3}
          maxLength={512}
          onChange={(event) => set({ description: event.target.value })}
          className="resize-none rounded-xl border border-transparent bg-surface-2 px-3.5 py-2.5 text-[15px] outline-none focus:border-accent focus:bg-surface focus:shadow-[0_0_0_4px_var(--accent-soft)]"
        />
      </label>
      {channel && (
        <div className="grid grid-cols-2 gap-1 rounded-xl bg-surface-2 p-1">
          {(
            [
              [true, 'Публичный'],
              [false, 'Приватный'],
            ] as const
          ).map(([value, label]) => (
            <button
              key={label}
              type="button"
              aria-pressed={form.isPublic === value}
              onClick={() => set({ isPublic: value })}
              className={cn(
                'focus-ring h-9 rounded-[9px] text-sm font-medium transition-colors',
                form.isPublic === value ? 'bg-surface text-fg shadow-sm' : 'text-fg-muted',
              )}
            >
              {label}
            </button>
          ))}
        </div>
      )}
      {linkWanted && (
        <Input
          label="Публичная ссылка"
          value={form.username}
          maxLength={32}
          autoComplete="off"
          spellCheck={false}
          leading={<span className="text-[15px] text-fg-muted">/c/</span>}
          error={linkInvalid ? 'Латиница, цифры и _, 5–32 символа' : undefined}
          onChange={(event) => set({ username: typedLinkName(event.target.value) })}
        />
      )}
      <div className="flex flex-col rounded-2xl border border-border">
        {channel && (
          <SwitchRow
            title="Подписывать сообщения"
            text="Под постом видно, кто из админов его написал"
            checked={form.signMessages}
            onChange={(signMessages) => set({ signMessages })}
          />
        )}
        <SwitchRow
          title="Реакции"
          text={
            channel
              ? 'Подписчики могут ставить реакции на посты'
              : 'Участники могут ставить реакции'
          }
          checked={form.reactionsEnabled}
          onChange={(reactionsEnabled) => set({ reactionsEnabled })}
        />
      </div>
      {failure && (
        <p role="alert" className="text-sm leading-5 text-danger">
          {failure}
        </p>
      )}
      <DialogActions className="mt-0">
        <Button type="submit" disabled={!ready} loading={busy}>
          Сохранить
        </Button>
      </DialogActions>
    </form>
  );
}

function SwitchRow({
  title,
  text,
  checked,
  onChange,
}: {
  title: string;
  text: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <div className="flex items-center gap-3 border-b border-border px-4 py-3 last:border-b-0">
      <span className="min-w-0 flex-1">
        <span className="block text-[15px] leading-5 font-medium">{title}</span>
        <span className="mt-0.5 block text-[13px] leading-[18px] text-fg-muted">{text}</span>
      </span>
      <Switch label={title} checked={checked} onCheckedChange={onChange} />
    </div>
  );
}
