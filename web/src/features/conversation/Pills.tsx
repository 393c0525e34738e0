// Centred notes in the list: system sentences and day separators.
export function SystemPill({ text }: { text: string }) {
  return (
    <div className="flex justify-center px-4 py-1.5">
      <span className="max-w-[80%] rounded-full bg-surface/80 px-3 py-1 text-center text-[13px] leading-5 text-fg-muted shadow-bubble">
        {text}
      </span>
    </div>
  );
}

export function DayPill({ label }: { label: string }) {
  return (
    <div className="flex justify-center py-2">
      <span className="rounded-full bg-surface/85 px-3 py-0.5 text-xs leading-5 font-semibold text-fg-muted shadow-bubble">
        {label}
      </span>
    </div>
  );
}
