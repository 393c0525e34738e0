import { useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { cn } from '../lib/format';

export interface SegmentedOption<T extends string> {
  value: T;
  label: string;
  /** Dimmed; choosing it does nothing. */
  disabled?: boolean;
  /** For a label drawn as what it stands for, such as a text size. */
  style?: CSSProperties;
}

export interface SegmentedProps<T extends string> {
  value: T;
  onChange: (value: T) => void;
  options: readonly SegmentedOption<T>[];
  /** The group's accessible name. */
  label: string;
  size?: 'sm' | 'md';
  className?: string;
}

/** A radio group drawn as one control; the highlight slides to the chosen option. */
export function Segmented<T extends string>({
  value,
  onChange,
  options,
  label,
  size = 'md',
  className,
}: SegmentedProps<T>) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const [mark, setMark] = useState<{ left: number; width: number } | null>(null);
  const selected = options.findIndex((option) => option.value === value);

  useLayoutEffect(() => {
    const button = buttons.current[selected];
    if (!button) return setMark(null);
    const measure = () => setMark({ left: button.offsetLeft, width: button.offsetWidth });
    measure();
    // Labels change width when the font arrives or the layout changes.
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(button);
    return () => observer.disconnect();
  }, [selected, options]);

  const move = (event: KeyboardEvent, from: number) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const next = (from + step + options.length) % options.length;
    const option = options[next];
    if (!option) return;
    if (!option.disabled) onChange(option.value);
    buttons.current[next]?.focus();
  };

  return (
    <div
      role="radiogroup"
      aria-label={label}
      className={cn(
        'relative inline-flex rounded-xl bg-surface-2 p-[3px] dark:bg-surface-2',
        className,
      )}
    >
      {mark && (
        <span
          aria-hidden
          className="absolute top-[3px] bottom-[3px] rounded-[9px] bg-surface shadow-[0_1px_2px_#1e14500f,0_2px_8px_#1e145014] transition-[left,width] duration-250 ease-out-soft dark:bg-surface-3 dark:shadow-[inset_0_0_0_1px_#ffffff0d,0_2px_8px_#00000040]"
          style={{ left: mark.left, width: mark.width }}
        />
      )}
      {options.map((option, index) => {
        const checked = index === selected;
        return (
          <button
            key={option.value}
            ref={(element) => {
              buttons.current[index] = element;
            }}
            type="button"
            role="radio"
            aria-checked={checked}
            aria-disabled={option.disabled || undefined}
            tabIndex={checked || (selected < 0 && index === 0) ? 0 : -1}
            onClick={() => {
              if (!option.disabled) onChange(option.value);
            }}
            onKeyDown={(event) => move(event, index)}
            style={option.style}
            className={cn(
              'focus-ring relative flex-1 rounded-[9px] font-medium whitespace-nowrap transition-colors duration-150',
              size === 'sm' ? 'h-7 px-3 text-[13px]' : 'h-8 px-4 text-sm',
              checked ? 'text-fg' : 'text-fg-muted',
              option.disabled ? 'cursor-default opacity-40' : !checked && 'hover:text-fg',
            )}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
