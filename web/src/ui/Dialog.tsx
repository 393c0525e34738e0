import { X } from 'lucide-react';
import { Dialog as Primitive } from 'radix-ui';
import type { ComponentProps, ReactNode } from 'react';
import { cn } from '../lib/format';
import { IconButton } from './IconButton';

export interface DialogProps {
  open: boolean;
  /** Escape, a click on the backdrop and the close button ask to close through it. */
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  /** 880 px rather than 440 px at most. */
  wide?: boolean;
  /** Where the focus goes when the dialog opens; by default its first field or button. */
  onOpenAutoFocus?: ComponentProps<typeof Primitive.Content>['onOpenAutoFocus'];
  className?: string;
  children?: ReactNode;
}

/** A modal dialog over a dimmed backdrop; its body scrolls when it outgrows the window. */
export function Dialog({
  open,
  onOpenChange,
  title,
  description,
  wide = false,
  onOpenAutoFocus,
  className,
  children,
}: DialogProps) {
  return (
    <Primitive.Root open={open} onOpenChange={onOpenChange}>
      <Primitive.Portal>
        <Primitive.Overlay className="fixed inset-0 z-50 animate-fade-in bg-overlay data-[state=closed]:animate-fade-out" />
        {/* Centred by a flex layer, not by a translate: WebKit drops the translate while the
            opening animation runs its transform, so the dialog jumped into place at the end. The
            layer lets pointer events through to the backdrop, and stays while the dialog plays
            its exit. */}
        <div
          data-state={open ? 'open' : 'closed'}
          className="pointer-events-none fixed inset-0 z-50 flex items-center justify-center data-[state=closed]:animate-hold-out"
        >
          <Primitive.Content
            onOpenAutoFocus={onOpenAutoFocus}
            className={cn(
              'pointer-events-auto relative flex flex-col',
              'max-h-[min(86vh,760px)] w-[calc(100vw-24px)]',
              wide ? 'max-w-[880px]' : 'max-w-[440px]',
              'glass-strong rounded-[22px] border border-border text-fg shadow-lift outline-none',
              'animate-pop-in [--pop-from:scale(0.96)_translateY(6px)] data-[state=closed]:animate-pop-out',
              className,
            )}
          >
            <header className="shrink-0 px-6 pt-5 pr-14 pb-4">
              <Primitive.Title className="text-[17px] leading-6 font-semibold tracking-[-0.01em]">
                {title}
              </Primitive.Title>
              {/* Without a description the title also describes the dialog. */}
              <Primitive.Description
                className={description ? 'mt-1 text-sm leading-5 text-fg-muted' : 'sr-only'}
              >
                {description ?? title}
              </Primitive.Description>
            </header>
            <div className="min-h-0 flex-1 overflow-y-auto px-6 pb-6">{children}</div>
            {/* Last in the tab order, so the focus starts in the body. */}
            <Primitive.Close asChild>
              <IconButton
                label="Закрыть"
                size="sm"
                tooltip={false}
                className="absolute top-4 right-4"
              >
                <X />
              </IconButton>
            </Primitive.Close>
          </Primitive.Content>
        </div>
      </Primitive.Portal>
    </Primitive.Root>
  );
}

/** The row of buttons at the end of a dialog. */
export function DialogActions({
  className,
  children,
}: {
  className?: string;
  children: ReactNode;
}) {
  return <div className={cn('mt-6 flex flex-wrap justify-end gap-2', className)}>{children}</div>;
}
