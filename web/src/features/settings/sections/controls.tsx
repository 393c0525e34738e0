// Controls the sections share: a switch card bound to one on/off setting, and one choice of a
// radio group whose arrow keys move the choice.
import type { ButtonHTMLAttributes, KeyboardEvent } from 'react';
import { useSettings, type SettingsValues } from '../../../stores';
import { ToggleCard } from '../../../ui';

type OnOffSetting = {
  [K in keyof SettingsValues]: SettingsValues[K] extends boolean ? K : never;
}[keyof SettingsValues];

export function SettingToggle({
  setting,
  title,
  text,
}: {
  setting: OnOffSetting;
  title: string;
  text: string;
}) {
  const checked = useSettings((state) => state[setting]);
  return (
    <ToggleCard
      title={title}
      text={text}
      checked={checked}
      onCheckedChange={(on) => useSettings.getState().set(setting, on)}
    />
  );
}

const ARROW_STEPS: Record<string, number> = {
  ArrowRight: 1,
  ArrowDown: 1,
  ArrowLeft: -1,
  ArrowUp: -1,
};

/** Arrow keys move the choice to the group's next or previous option, as in any radio group. */
function moveChoice(event: KeyboardEvent<HTMLButtonElement>): void {
  const step = ARROW_STEPS[event.key];
  if (step === undefined) return;
  event.preventDefault();
  const group = event.currentTarget.closest('[role="radiogroup"]');
  const radios = [...(group?.querySelectorAll<HTMLElement>('[role="radio"]:not(:disabled)') ?? [])];
  const index = radios.indexOf(event.currentTarget);
  const next = radios[(index + step + radios.length) % radios.length];
  next?.focus();
  next?.click();
}

export interface RadioOptionProps extends Omit<
  ButtonHTMLAttributes<HTMLButtonElement>,
  'type' | 'role' | 'onClick'
> {
  checked: boolean;
  onChoose: () => void;
}

/** One option of a `role="radiogroup"`: only the chosen one is in the tab order. */
export function RadioOption({ checked, onChoose, children, ...rest }: RadioOptionProps) {
  return (
    <button
      {...rest}
      type="button"
      role="radio"
      aria-checked={checked}
      tabIndex={checked ? 0 : -1}
      onClick={onChoose}
      onKeyDown={moveChoice}
    >
      {children}
    </button>
  );
}
