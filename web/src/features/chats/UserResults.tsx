// The people search results, shared by the new-chat dialog, the member picker and the
// contacts tab of the compact layout.
import type { PublicUser } from '@kelo/shared';
import { Check, CircleAlert, SearchX, UserSearch } from 'lucide-react';
import { cn } from '../../lib/format';
import { humanError } from '../../lib/humanError';
import { Avatar, Button, EmptyState, Spinner } from '../../ui';
import { SEARCH_MIN_LENGTH, useUserSearch } from './useUserSearch';

export interface UserResultsProps {
  /** The search text as typed; the results debounce it themselves. */
  query: string;
  /** With it, rows toggle and show a selection mark. */
  selected?: readonly string[];
  /** Users left out of the results. */
  exclude?: readonly string[];
  onPick: (user: PublicUser) => void;
}

export function UserResults({ query, selected, exclude = [], onPick }: UserResultsProps) {
  const { typed, users, loading, failure, retry } = useUserSearch(query);
  if (typed.length < SEARCH_MIN_LENGTH) {
    return (
      <EmptyState
        icon={<UserSearch />}
        title="Найдите собеседника"
        text="Введите имя, @username или номер телефона в международном формате"
      />
    );
  }
  if (failure !== undefined) {
    return (
      <div role="alert">
        <EmptyState
          icon={<CircleAlert />}
          title="Не удалось выполнить поиск"
          text={humanError(failure)}
          action={
            <Button variant="secondary" onClick={retry}>
              Повторить
            </Button>
          }
        />
      </div>
    );
  }
  if (loading || users === undefined) {
    return (
      <div className="flex justify-center py-10">
        <Spinner />
      </div>
    );
  }
  const shown = users.filter((user) => !exclude.includes(user.id));
  if (shown.length === 0) return <EmptyState icon={<SearchX />} title="Никого не нашли" />;
  return (
    <ul className="flex flex-col gap-0.5 py-1" aria-label="Найденные люди">
      {shown.map((user) => {
        const picked = selected?.includes(user.id);
        return (
          <li key={user.id}>
            <button
              type="button"
              aria-pressed={selected ? picked : undefined}
              onClick={() => onPick(user)}
              className={cn(
                'flex w-full items-center gap-3 rounded-xl px-2.5 py-2 text-left transition-colors focus-ring hover:bg-surface-2',
                picked && 'bg-accent-soft hover:bg-accent-soft',
              )}
            >
              <Avatar
                id={user.id}
                name={user.displayName}
                src={user.avatarUrl}
                size="sm"
                deleted={user.deleted}
              />
              <span className="min-w-0 flex-1">
                <span className="block truncate text-[15px] font-medium">{user.displayName}</span>
                <span className="block truncate text-[13px] text-fg-muted">
                  @{user.username ?? ''}
                </span>
              </span>
              {selected && (
                <span
                  aria-hidden
                  className={cn(
                    'flex size-[22px] shrink-0 items-center justify-center rounded-full border-2 [&_svg]:size-3.5',
                    picked ? 'border-accent bg-accent text-accent-fg' : 'border-border-strong',
                  )}
                >
                  {picked && <Check strokeWidth={3} />}
                </span>
              )}
            </button>
          </li>
        );
      })}
    </ul>
  );
}
