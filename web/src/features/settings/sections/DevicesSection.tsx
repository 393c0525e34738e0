import type { SessionInfo } from '@kelo/shared';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Globe, Laptop, Smartphone } from 'lucide-react';
import { useState } from 'react';
import { keys } from '../../../lib/cache';
import { cn } from '../../../lib/format';
import { humanError } from '../../../lib/humanError';
import { services } from '../../../lib/services';
import { toast } from '../../../stores';
import { Button, Section, Skeleton } from '../../../ui';
import { sessionDetails, sessionIcon } from '../rules';

const ICONS = { phone: Smartphone, globe: Globe, laptop: Laptop } as const;

function SessionRow({
  session,
  onEnd,
  ending,
}: {
  session: SessionInfo;
  onEnd: () => void;
  ending: boolean;
}) {
  const Icon = ICONS[sessionIcon(session.os)];
  return (
    <li
      className={cn(
        'flex items-center gap-3.5 rounded-2xl border bg-surface p-3.5',
        session.current ? 'border-accent shadow-[0_0_0_3px_var(--accent-soft)]' : 'border-border',
      )}
    >
      <span className="flex size-10 shrink-0 items-center justify-center rounded-xl bg-surface-2 text-fg-muted [&_svg]:size-5">
        <Icon />
      </span>
      <div className="min-w-0 flex-1">
        <p className="truncate text-[15px] leading-5 font-medium text-fg">
          {session.deviceName || 'Устройство'}
          {session.current && <span className="font-normal text-accent"> · это устройство</span>}
        </p>
        <p className="mt-0.5 truncate text-[13px] leading-[18px] text-fg-muted">
          {sessionDetails(session)}
        </p>
      </div>
      {!session.current && (
        <Button variant="secondary" size="sm" loading={ending} onClick={onEnd}>
          Завершить
        </Button>
      )}
    </li>
  );
}

export function DevicesSection() {
  const queryClient = useQueryClient();
  const list = useQuery({
    queryKey: keys.sessions,
    queryFn: () => services().api.auth.sessions(),
  });
  const [ending, setEnding] = useState<string | null>(null);
  const sessions = list.data?.sessions ?? [];
  const reload = () => queryClient.invalidateQueries({ queryKey: keys.sessions });

  const end = (id: string, work: () => Promise<unknown>, done?: string) => {
    setEnding(id);
    void work()
      .then(
        () => done && toast(done, 'success'),
        (failure: unknown) => toast(humanError(failure), 'error'),
      )
      .then(reload)
      .finally(() => setEnding(null));
  };

  return (
    <Section title="Устройства" description="Где выполнен вход в ваш аккаунт">
      {list.isPending ? (
        <div aria-busy className="flex flex-col gap-2">
          <Skeleton className="h-[68px]" />
          <Skeleton className="h-[68px]" />
        </div>
      ) : (
        <ul aria-label="Сеансы" className="flex flex-col gap-2">
          {sessions.map((session) => (
            <SessionRow
              key={session.id}
              session={session}
              ending={ending === session.id}
              onEnd={() => end(session.id, () => services().api.auth.revokeSession(session.id))}
            />
          ))}
        </ul>
      )}
      {sessions.length > 1 && (
        <div>
          <Button
            variant="outline"
            loading={ending === 'others'}
            onClick={() =>
              end('others', () => services().api.auth.revokeOthers(), 'Другие сеансы завершены')
            }
          >
            Завершить все другие сеансы
          </Button>
        </div>
      )}
    </Section>
  );
}
