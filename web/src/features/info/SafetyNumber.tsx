// The safety number of an end-to-end encrypted direct chat, to compare with the peer's.
import { useQuery } from '@tanstack/react-query';
import { ShieldCheck } from 'lucide-react';
import { services } from '../../lib/services';
import { Skeleton } from '../../ui';
import { safetyGroups } from './infoRules';

export interface SafetyNumberProps {
  chatId: string;
  myId: string;
  peerId: string;
}

export function SafetyNumber({ chatId, myId, peerId }: SafetyNumberProps) {
  const number = useQuery({
    queryKey: ['safety', chatId],
    queryFn: () => services().e2ee.safetyNumberFor(chatId, myId, peerId),
    retry: false,
  });
  return (
    <section aria-label="Сквозное шифрование" className="rounded-2xl border border-border p-4">
      <h3 className="flex items-center gap-2 text-[15px] leading-5 font-semibold [&_svg]:size-[18px] [&_svg]:text-success">
        <ShieldCheck aria-hidden />
        Сквозное шифрование
      </h3>
      <p className="mt-1.5 text-[13px] leading-[18px] text-fg-muted">
        Сообщения и файлы шифруются на ваших устройствах. Сравните код с собеседником при встрече
        или по другому каналу.
      </p>
      {number.isPending ? (
        <div aria-hidden className="mt-3 grid grid-cols-3 gap-2">
          {Array.from({ length: 6 }, (_, n) => (
            <Skeleton key={n} className="h-5" />
          ))}
        </div>
      ) : number.data ? (
        <div
          data-selectable
          data-safety-number
          className="mt-3 grid grid-cols-3 gap-x-3 gap-y-1.5 font-mono text-[15px] leading-5 tracking-[0.06em] tabular-nums"
        >
          {safetyGroups(number.data).map((group, n) => (
            <span key={n}>{group}</span>
          ))}
        </div>
      ) : (
        <p className="mt-3 text-[13px] leading-[18px]">
          Собеседник ещё не настроил шифрование на своих устройствах.
        </p>
      )}
    </section>
  );
}
