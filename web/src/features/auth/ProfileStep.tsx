// The short profile form of a new account: the display name and a free user name.
import type { Me } from '@kelo/shared';
import { AtSign, Check, X } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { useSession } from '../../stores';
import { AvatarPicker, Button, Input, Spinner } from '../../ui';
import { FieldError, StepTitle } from './parts';
import { availabilityOf, isWellFormed, usernameNote, type UsernameCheck } from './username';

const CHECK_DELAY_MS = 400;

export function ProfileStep({ onSaved }: { onSaved: (me: Me) => void }) {
  const me = useSession((state) => state.me);
  // The profile held when the step first shows; the fields are the person's from then on.
  const [displayName, setDisplayName] = useState(() => me?.displayName ?? '');
  const [username, setUsername] = useState(() => me?.username ?? '');
  const [check, setCheck] = useState<UsernameCheck | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (username === '' || !isWellFormed(username)) return;
    const timer = setTimeout(() => {
      services()
        .api.me.usernameAvailable(username)
        .then(({ available }) => setCheck({ username, available }))
        .catch(() => setCheck({ username, available: 'unknown' }));
    }, CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [username]);

  const availability = availabilityOf(username, check);
  const note = usernameNote(username, availability);
  const ready = displayName.trim() !== '' && availability === 'free';

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!ready || saving) return;
    setSaving(true);
    setError(null);
    services()
      .api.me.update({ displayName: displayName.trim(), username })
      .then(onSaved)
      .catch((failure: unknown) => {
        setSaving(false);
        setError(humanError(failure));
      });
  };

  const status =
    availability === 'checking' ? (
      <span aria-hidden className="inline-flex">
        <Spinner size={16} />
      </span>
    ) : availability === 'free' ? (
      <Check aria-label="Свободно" className="text-success!" />
    ) : availability === 'taken' ? (
      <X aria-label="Занято" className="text-danger!" />
    ) : undefined;

  return (
    <form className="flex flex-col" onSubmit={submit} noValidate>
      <StepTitle title="Расскажите о себе" line="Так вас увидят друзья в kelo chat" />
      {me && (
        <div className="mt-6 flex justify-center">
          <AvatarPicker name={displayName} />
        </div>
      )}
      <Input
        className="mt-6"
        label="Имя"
        maxLength={64}
        placeholder="Как вас зовут?"
        autoComplete="name"
        // The first thing to fill in.
        autoFocus
        value={displayName}
        onChange={(event) => setDisplayName(event.target.value)}
      />
      <Input
        className="mt-4"
        label="Имя пользователя"
        maxLength={32}
        placeholder="username"
        autoComplete="off"
        autoCapitalize="none"
        autoCorrect="off"
        spellCheck={false}
        leading={<AtSign aria-hidden />}
        trailing={status}
        value={username}
        onChange={(event) => setUsername(event.target.value.trim())}
        hint={note.hint}
        error={note.error}
      />
      {error && (
        <div className="mt-4">
          <FieldError>{error}</FieldError>
        </div>
      )}
      <Button type="submit" size="lg" block className="mt-7" loading={saving} disabled={!ready}>
        Готово
      </Button>
    </form>
  );
}
