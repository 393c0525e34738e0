import { AtSign } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { keys } from '../../../lib/cache';
import { humanError } from '../../../lib/humanError';
import { services } from '../../../lib/services';
import { toast, useSession } from '../../../stores';
import { AvatarPicker, Button, Input, Section } from '../../../ui';

const BIO_MAX = 160;

export function ProfileSection() {
  const me = useSession((state) => state.me);
  // The fields start from the profile each time the section is shown.
  const [displayName, setDisplayName] = useState(me?.displayName ?? '');
  const [username, setUsername] = useState(me?.username ?? '');
  const [bio, setBio] = useState(me?.bio ?? '');
  const [saving, setSaving] = useState(false);
  if (!me) return null;

  const changed =
    displayName !== me.displayName || username !== (me.username ?? '') || bio !== (me.bio ?? '');
  const canSave = changed && displayName.trim() !== '';

  const save = (event: FormEvent) => {
    event.preventDefault();
    if (!canSave || saving) return;
    setSaving(true);
    const sent = { displayName, bio };
    services()
      .api.me.update({ displayName: displayName.trim(), username, bio: bio.trim() || null })
      .then(
        (answer) => {
          services().queryClient.setQueryData(keys.me, answer);
          useSession.getState().setMe(answer);
          // The fields show what was saved (trimmed), unless typed on while saving.
          setDisplayName((typed) => (typed === sent.displayName ? answer.displayName : typed));
          setBio((typed) => (typed === sent.bio ? (answer.bio ?? '') : typed));
          toast('Профиль сохранён', 'success');
        },
        (failure: unknown) => toast(humanError(failure), 'error'),
      )
      .finally(() => setSaving(false));
  };

  return (
    <Section title="Профиль" description="Так вас видят другие пользователи">
      <div className="flex items-center gap-4 px-1 py-1">
        <AvatarPicker name={displayName} />
        <div className="min-w-0">
          <p className="truncate text-[17px] leading-6 font-semibold text-fg">
            {displayName || 'Без имени'}
          </p>
          <p className="text-[13px] text-fg-muted">{me.phone}</p>
        </div>
      </div>
      <form onSubmit={save} className="flex flex-col gap-3">
        <Input
          label="Имя"
          value={displayName}
          maxLength={64}
          onChange={(event) => setDisplayName(event.target.value)}
        />
        <Input
          label="Имя пользователя"
          value={username}
          maxLength={32}
          leading={<AtSign />}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          onChange={(event) => setUsername(event.target.value.trim())}
        />
        <Input
          label="О себе"
          value={bio}
          maxLength={BIO_MAX}
          hint={`${bio.length}/${BIO_MAX}`}
          onChange={(event) => setBio(event.target.value)}
        />
        <div>
          <Button type="submit" disabled={!canSave} loading={saving}>
            Сохранить
          </Button>
        </div>
      </form>
    </Section>
  );
}
