import { useId, type ReactNode } from 'react';
import { Card, CardIcon } from './Card';
import { Switch } from './Switch';

export interface ToggleCardProps {
  /** Also the switch's accessible name. */
  title: string;
  text?: ReactNode;
  icon?: ReactNode;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
}

/** A card with a title, a line of text and a switch on the right; the text toggles it too. */
export function ToggleCard({
  title,
  text,
  icon,
  checked,
  onCheckedChange,
  disabled,
}: ToggleCardProps) {
  const id = useId();
  return (
    <Card className="flex items-center gap-3.5 py-3.5">
      {icon && <CardIcon>{icon}</CardIcon>}
      <label htmlFor={id} className="min-w-0 flex-1 cursor-pointer">
        <span className="block text-[15px] leading-5 font-medium text-fg">{title}</span>
        {text && (
          <span className="mt-0.5 block text-[13px] leading-[18px] text-fg-muted">{text}</span>
        )}
      </label>
      <Switch
        id={id}
        label={title}
        checked={checked}
        onCheckedChange={onCheckedChange}
        disabled={disabled}
      />
    </Card>
  );
}
