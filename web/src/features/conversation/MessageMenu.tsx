// The message's actions: the same items in the context menu and in the hover drop-down.
import type { Message } from '@kelo/shared';
import { Copy, CornerUpLeft, Forward, MoreHorizontal, Pencil, Trash2 } from 'lucide-react';
import { ContextMenu, DropdownMenu } from 'radix-ui';
import { useRef, useState, type ReactNode } from 'react';
import { cn } from '../../lib/format';
import { IconButton, menuContent, menuItem, menuSeparator, returnFocusUnlessTaken } from '../../ui';
import { QUICK_REACTIONS, reacted, type MenuAction, type MessageMenu } from './menu';

export interface MenuHandlers {
  onReply: () => void;
  onCopy: () => void;
  onForward: () => void;
  onEdit: () => void;
  onDelete: () => void;
  onReact: (emoji: string, on: boolean) => void;
}

interface ItemsProps extends MenuHandlers {
  parts: typeof ContextMenu | typeof DropdownMenu;
  message: Message;
  menu: MessageMenu;
  meId: string | null;
}

/** Actions that give the composer's field the focus. */
const FOCUSING: ReadonlySet<MenuAction> = new Set(['reply', 'edit']);

/**
 * A closing menu hands the focus back to its trigger, taking it from the field a reply or an
 * edit just focused. Such an action therefore runs once the menu has closed, in place of that
 * hand-back.
 */
function useAfterClose() {
  const pending = useRef<(() => void) | null>(null);
  return {
    later: (run: () => void) => {
      pending.current = run;
    },
    onCloseAutoFocus: (event: Event) => {
      const run = pending.current;
      pending.current = null;
      if (!run) {
        returnFocusUnlessTaken(event);
        return;
      }
      event.preventDefault();
      run();
    },
  };
}

const ACTIONS: Record<MenuAction, { label: string; icon: ReactNode; handler: keyof MenuHandlers }> =
  {
    reply: { label: 'Ответить', icon: <CornerUpLeft aria-hidden />, handler: 'onReply' },
    copy: { label: 'Копировать текст', icon: <Copy aria-hidden />, handler: 'onCopy' },
    forward: { label: 'Переслать', icon: <Forward aria-hidden />, handler: 'onForward' },
    edit: { label: 'Изменить', icon: <Pencil aria-hidden />, handler: 'onEdit' },
    delete: { label: 'Удалить', icon: <Trash2 aria-hidden />, handler: 'onDelete' },
  };

function MenuItems({
  parts,
  message,
  menu,
  meId,
  later,
  ...handlers
}: ItemsProps & { later: (run: () => void) => void }) {
  return (
    <>
      {menu.reactions && (
        <>
          <div className="flex gap-0.5 px-0.5 pb-0.5" role="group" aria-label="Реакции">
            {QUICK_REACTIONS.map((emoji) => {
              const on = reacted(message, emoji, meId);
              return (
                <parts.Item
                  key={emoji}
                  aria-label={`Реакция ${emoji}`}
                  aria-checked={on}
                  role="menuitemcheckbox"
                  onSelect={() => handlers.onReact(emoji, !on)}
                  className={cn(
                    'flex size-9 cursor-default items-center justify-center rounded-full text-xl outline-none transition-transform data-[highlighted]:scale-110 data-[highlighted]:bg-surface-2',
                    on && 'bg-accent-soft',
                  )}
                >
                  {emoji}
                </parts.Item>
              );
            })}
          </div>
          <parts.Separator className={menuSeparator} />
        </>
      )}
      {menu.actions.map((action) => {
        const { label, icon, handler } = ACTIONS[action];
        return (
          <parts.Item
            key={action}
            className={cn(menuItem, action === 'delete' && 'text-danger [&_svg]:!text-danger')}
            onSelect={() => {
              const run = handlers[handler] as () => void;
              if (FOCUSING.has(action)) later(run);
              else run();
            }}
          >
            {icon}
            {label}
          </parts.Item>
        );
      })}
    </>
  );
}

type SharedProps = Omit<ItemsProps, 'parts'>;

export function MessageContextMenu({
  enabled,
  children,
  ...props
}: SharedProps & { enabled: boolean; children: ReactNode }) {
  const afterClose = useAfterClose();
  if (!enabled) return <>{children}</>;
  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger asChild>{children}</ContextMenu.Trigger>
      <ContextMenu.Portal>
        <ContextMenu.Content
          className={menuContent}
          aria-label="Действия с сообщением"
          onCloseAutoFocus={afterClose.onCloseAutoFocus}
        >
          <MenuItems parts={ContextMenu} later={afterClose.later} {...props} />
        </ContextMenu.Content>
      </ContextMenu.Portal>
    </ContextMenu.Root>
  );
}

/** Beside the bubble while the pointer is over the row or it holds the focus; never on touch. */
export function HoverActions({ mine, ...props }: SharedProps & { mine: boolean }) {
  const afterClose = useAfterClose();
  // The menu hangs from its button: while it is open the button stays, although the pointer has
  // left the row for the menu (else the menu would lose its place under the pointer).
  const [menuOpen, setMenuOpen] = useState(false);
  return (
    <div
      className={cn(
        'hidden items-center gap-0.5 self-center pointer-fine:group-focus-within:flex pointer-fine:group-hover:flex',
        menuOpen && 'pointer-fine:flex',
        mine ? 'order-first mr-1' : 'ml-1',
      )}
    >
      {props.menu.actions.includes('reply') && (
        <IconButton label="Ответить" size="sm" onClick={props.onReply}>
          <CornerUpLeft />
        </IconButton>
      )}
      <DropdownMenu.Root modal={false} open={menuOpen} onOpenChange={setMenuOpen}>
        <DropdownMenu.Trigger asChild>
          <IconButton label="Действия с сообщением" size="sm">
            <MoreHorizontal />
          </IconButton>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content
            side="top"
            sideOffset={4}
            className={menuContent}
            onCloseAutoFocus={afterClose.onCloseAutoFocus}
          >
            <MenuItems parts={DropdownMenu} later={afterClose.later} {...props} />
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );
}
