// The shared look of context and drop-down menus (Radix menu parts take these as class names).

export const menuContent =
  'z-50 min-w-[220px] overflow-hidden rounded-[14px] border border-border glass-strong p-1.5 text-fg shadow-lift outline-none origin-(--radix-popper-transform-origin) animate-pop-in [--pop-from:scale(0.96)] data-[state=closed]:animate-pop-out';

export const menuItem =
  'relative flex h-9 cursor-default items-center gap-3 rounded-[9px] px-2.5 text-sm outline-none select-none transition-colors duration-100 data-[highlighted]:bg-surface-2 dark:data-[highlighted]:bg-surface-3 data-[disabled]:pointer-events-none data-[disabled]:opacity-40 [&_svg]:size-[18px] [&_svg]:shrink-0 [&_svg]:text-fg-muted';

export const menuSeparator = '-mx-1.5 my-1.5 h-px bg-border';

/**
 * A menu's `onCloseAutoFocus`: a closed menu hands the focus back to its trigger once its fade
 * has ended, unless something else has taken it since. A menu opened in that moment (another
 * row's, another message's) keeps its focus, and so stays open.
 */
export function returnFocusUnlessTaken(event: Event): void {
  const focused = document.activeElement;
  if (focused && focused !== document.body) event.preventDefault();
}
