// The code boxes: one invisible field over a row of boxes, so typing, pasting and the system's
// one-time-code autofill all land in the same place.
import { motion } from 'motion/react';
import { useRef, useState, type ChangeEvent } from 'react';
import { cn } from '../../lib/format';

export interface OtpInputProps {
  length?: number;
  value: string;
  onChange: (digits: string) => void;
  onComplete?: (code: string) => void;
  disabled?: boolean;
  error?: boolean;
}

export function OtpInput({
  length = 6,
  value,
  onChange,
  onComplete,
  disabled = false,
  error = false,
}: OtpInputProps) {
  const field = useRef<HTMLInputElement>(null);
  const [focused, setFocused] = useState(false);

  const edit = (event: ChangeEvent<HTMLInputElement>) => {
    const digits = event.target.value.replace(/\D/g, '').slice(0, length);
    onChange(digits);
    if (digits.length === length) onComplete?.(digits);
  };

  const next = Math.min(value.length, length - 1);
  return (
    <motion.div
      className="relative flex justify-center gap-2"
      // Shakes once when it is built with an error: the step rebuilds it after each failure.
      initial={error ? { x: 0 } : false}
      animate={error ? { x: [0, -10, 9, -6, 4, 0] } : { x: 0 }}
      transition={{ duration: 0.42 }}
      onClick={() => field.current?.focus()}
    >
      {Array.from({ length }, (_, index) => {
        const digit = value[index];
        const ringed = focused && !disabled && index === next;
        return (
          <div
            key={index}
            aria-hidden
            className={cn(
              'flex h-14 w-11 items-center justify-center rounded-xl border-2 text-2xl font-semibold tabular-nums transition-[border-color,box-shadow,background-color] duration-150 sm:w-12',
              error
                ? 'border-danger bg-danger-soft text-danger'
                : ringed
                  ? 'border-accent bg-surface shadow-[0_0_0_4px_var(--accent-soft)]'
                  : digit !== undefined
                    ? 'border-border-strong bg-surface text-fg'
                    : 'border-transparent bg-surface-2',
              disabled && 'opacity-60',
            )}
          >
            {digit !== undefined ? (
              <motion.span
                key={digit + String(index)}
                initial={{ scale: 0.5, opacity: 0 }}
                animate={{ scale: 1, opacity: 1 }}
                transition={{ type: 'spring', stiffness: 520, damping: 26 }}
              >
                {digit}
              </motion.span>
            ) : (
              ringed && (
                <motion.span
                  className="h-6 w-0.5 rounded-full bg-accent"
                  animate={{ opacity: [1, 1, 0, 0] }}
                  transition={{ duration: 1, repeat: Infinity, times: [0, 0.5, 0.5, 1] }}
                />
              )
            )}
          </div>
        );
      })}
      <input
        ref={field}
        aria-label="Код подтверждения"
        inputMode="numeric"
        autoComplete="one-time-code"
        pattern="[0-9]*"
        maxLength={length}
        autoFocus
        disabled={disabled}
        aria-invalid={error || undefined}
        value={value}
        onChange={edit}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        className="absolute inset-0 h-full w-full cursor-default opacity-0"
      />
    </motion.div>
  );
}
