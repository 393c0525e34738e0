// Creating a channel: title, description, public or private, and a public link name.
import { Globe, Lock } from 'lucide-react';
import { useState, type FormEvent, type ReactNode } from 'react';
import { cn } from '../../lib/format';
import { humanError } from '../../lib/humanError';
import { toast, useUi } from '../../stores';
import { Button, DialogActions, Input } from '../../ui';
import { createAndOpen } from './directChat';
import { CHANNEL_LINK_PREFIX } from './linkPrefix';
import { isValidLinkName } from './newChat';

export function NewChannelForm() {
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [isPublic, setPublic] = useState(true);
  const [username, setUsername] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const linkInvalid = username !== '' && !isValidLinkName(username);
  const ready = title.trim() !== '' && (!isPublic || isValidLinkName(username));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready || busy) return;
    setBusy(true);
    setFailure(null);
    try {
      await createAndOpen({
        type: 'channel',
        title: title.trim(),
        ...(description.trim() ? { description: description.trim() } : {}),
        isPublic,
        ...(isPublic ? { username } : {}),
      });
      toast('Канал создан', 'success');
      useUi.getState().closeNewChat();
    } catch (error) {
      setFailure(humanError(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
      <Input
        label="Название канала"
        value={title}
        onChange={(event) => setTitle(event.target.value)}
        maxLength={128}
        placeholder="Например, «Новости kelo»"
        autoFocus
      />
      <label className="flex flex-col">
        <span className="mb-1.5 px-0.5 text-[13px] font-medium text-fg-muted">Описание</span>
        <textarea
          value={description}
          onChange={(event) => setDescription(event.target.value)}
          rows={3}
          maxLength={512}
          placeholder="О чём канал и для кого он"
          className="resize-none rounded-xl border border-transparent bg-surface-2 px-3.5 py-2.5 text-[15px] outline-none placeholder:text-fg-subtle focus:border-accent focus:bg-surface focus:shadow-[0_0_0_4px_var(--accent-soft)]"
        />
      </label>
      <div role="radiogroup" aria-label="Тип канала" className="grid grid-cols-2 gap-2">
        <OptionCard
          checked={isPublic}
          onSelect={() => setPublic(true)}
          icon={<Globe />}
          title="Публичный"
          text="Найдут в поиске, вступить может любой"
        />
        <OptionCard
          checked={!isPublic}
          onSelect={() => setPublic(false)}
          icon={<Lock />}
          title="Приватный"
          text="Вступают только по ссылке-приглашению"
        />
      </div>
      {isPublic && (
        <Input
          label="Ссылка"
          value={username}
          onChange={(event) => setUsername(event.target.value.replace(/\s+/g, ''))}
          maxLength={32}
          placeholder="kelo_news"
          leading={<span className="text-[15px] text-fg-subtle">{CHANNEL_LINK_PREFIX}</span>}
          error={linkInvalid ? 'Латиница, цифры и _, 5–32 символа, начинается с буквы' : undefined}
          autoComplete="off"
          spellCheck={false}
        />
      )}
      {failure !== null && (
        <p role="alert" className="text-sm text-danger">
          {failure}
        </p>
      )}
      <DialogActions className="mt-2">
        <Button type="submit" disabled={!ready} loading={busy}>
          Создать канал
        </Button>
      </DialogActions>
    </form>
  );
}

function OptionCard({
  checked,
  onSelect,
  icon,
  title,
  text,
}: {
  checked: boolean;
  onSelect: () => void;
  icon: ReactNode;
  title: string;
  text: string;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={checked}
      onClick={onSelect}
      className={cn(
        'flex flex-col items-start gap-1 rounded-2xl border p-3 text-left transition-colors focus-ring [&_svg]:size-5',
        checked
          ? 'border-accent bg-accent-soft [&_svg]:text-accent'
          : 'border-border hover:bg-surface-2 [&_svg]:text-fg-muted',
      )}
    >
      {icon}
      <span className="text-sm font-semibold">{title}</span>
      <span className="text-xs leading-4 text-fg-muted">{text}</span>
    </button>
  );
}
