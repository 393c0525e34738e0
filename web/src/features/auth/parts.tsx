// Pieces every step shares: the back button, the title block and the status line.
import { ChevronLeft } from 'lucide-react';
import type { ReactNode } from 'react';
import { cn } from '../../lib/format';
import { Button, Spinner } from '../../ui';

export function BackButton({
  onClick,
  children = 'Назад',
}: {
  onClick: () => void;
  children?: ReactNode;
}) {
  return (
    <Button
      variant="ghost"
      size="sm"
      icon={<ChevronLeft aria-hidden />}
      onClick={onClick}
      className="-ml-2 self-start text-fg-muted"
    >
      {children}
    </Button>
  );
}

export function StepTitle({ title, line }: { title: ReactNode; line?: ReactNode }) {
  return (
    <div className="text-center">
      <h1 className="text-[26px] leading-8 font-bold tracking-tight text-fg">{title}</h1>
      {line && <p className="mt-2 text-[15px] leading-5 text-fg-muted">{line}</p>}
    </div>
  );
}

/** "Проверяем…" with a spinner while busy, else the error (or nothing). */
export function StatusLine({ busy, error }: { busy: boolean; error: string | null }) {
  return (
    <p
      role={!busy && error ? 'alert' : 'status'}
      className={cn(
        'flex min-h-5 items-center justify-center gap-2 text-center text-sm',
        busy ? 'text-fg-muted' : 'text-danger',
      )}
    >
      {busy ? (
        <>
          <span aria-hidden className="inline-flex">
            <Spinner size={16} />
          </span>
          Проверяем…
        </>
      ) : (
        error
      )}
    </p>
  );
}

export function FieldError({ children }: { children: ReactNode }) {
  return (
    <p role="alert" className="text-center text-sm text-danger">
      {children}
    </p>
  );
}
