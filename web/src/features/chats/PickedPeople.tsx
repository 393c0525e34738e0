// The people picked so far, as chips that take a person out again.
import type { PublicUser } from '@kelo/shared';
import { Search, X } from 'lucide-react';
import { Avatar, Input } from '../../ui';

export function PickedPeople({
  people,
  onRemove,
}: {
  people: readonly PublicUser[];
  onRemove: (user: PublicUser) => void;
}) {
  if (people.length === 0) return null;
  return (
    <ul className="flex flex-wrap gap-1.5" aria-label="Выбранные люди">
      {people.map((user) => (
        <li key={user.id}>
          <button
            type="button"
            aria-label={`Убрать ${user.displayName}`}
            onClick={() => onRemove(user)}
            className="flex h-8 items-center gap-1.5 rounded-full bg-accent-soft pr-2 pl-1 text-[13px] font-medium text-fg focus-ring [&_svg]:size-3.5"
          >
            <Avatar id={user.id} name={user.displayName} src={user.avatarUrl} size="xs" />
            <span className="max-w-[140px] truncate">{user.displayName}</span>
            <X aria-hidden />
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The list with the user added at its end, or without them when picked already. */
export function togglePick(people: readonly PublicUser[], user: PublicUser): PublicUser[] {
  return people.some((other) => other.id === user.id)
    ? people.filter((other) => other.id !== user.id)
    : [...people, user];
}

/** The people search's field. */
export function PeopleSearchField({
  value,
  onChange,
  autoFocus = false,
}: {
  value: string;
  onChange: (text: string) => void;
  autoFocus?: boolean;
}) {
  return (
    <Input
      type="search"
      value={value}
      onChange={(event) => onChange(event.target.value)}
      placeholder="Имя, @username или номер телефона"
      aria-label="Поиск людей"
      leading={<Search aria-hidden />}
      autoFocus={autoFocus}
      autoComplete="off"
      spellCheck={false}
    />
  );
}
