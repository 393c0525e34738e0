import { Check } from 'lucide-react';
import { cn } from '../../../lib/format';
import { useSettings, type Accent, type FontSize, type ThemePreference } from '../../../stores';
import { Card, Section, Segmented } from '../../../ui';
import { RadioOption, SettingToggle } from './controls';

export const ACCENTS: readonly { value: Accent; label: string; from: string; to: string }[] = [
  { value: 'violet', label: 'Фиолетовый', from: '#7357f6', to: '#3e6bf2' },
  { value: 'blue', label: 'Синий', from: '#3e8bf2', to: '#2f5bd8' },
  { value: 'green', label: 'Зелёный', from: '#22c47a', to: '#0f9d8a' },
  { value: 'orange', label: 'Оранжевый', from: '#ff8a3d', to: '#f0502e' },
  { value: 'pink', label: 'Розовый', from: '#ec5ca8', to: '#a855f7' },
];

const THEMES: readonly { value: ThemePreference; label: string }[] = [
  { value: 'system', label: 'Системная' },
  { value: 'light', label: 'Светлая' },
  { value: 'dark', label: 'Тёмная' },
];

const FONT_SIZES = [
  { value: 'sm', label: 'Мелкий', style: { fontSize: 13 } },
  { value: 'md', label: 'Обычный', style: { fontSize: 15 } },
  { value: 'lg', label: 'Крупный', style: { fontSize: 17 } },
] as const satisfies readonly { value: FontSize; label: string; style: { fontSize: number } }[];

/** A little window in one theme's colours; "system" shows half of each. */
function WindowPreview({ theme }: { theme: 'light' | 'dark' }) {
  const dark = theme === 'dark';
  return (
    <div className={cn('flex h-full w-full gap-1 p-1.5', dark ? 'bg-[#14121c]' : 'bg-[#f4f3f8]')}>
      <div
        className={cn(
          'flex w-1/3 flex-col gap-1 rounded-md p-1',
          dark ? 'bg-[#1f1c2b]' : 'bg-white',
        )}
      >
        {[0, 1, 2].map((row) => (
          <span
            key={row}
            className={cn('h-1.5 rounded-full', dark ? 'bg-[#3a3550]' : 'bg-[#e3e0ee]')}
          />
        ))}
      </div>
      <div className="flex flex-1 flex-col justify-end gap-1 p-1">
        <span className={cn('h-2 w-3/5 rounded-full', dark ? 'bg-[#2c2839]' : 'bg-white')} />
        <span className="h-2 w-1/2 self-end rounded-full bg-accent-gradient" />
      </div>
    </div>
  );
}

function ThemeChoice() {
  const theme = useSettings((state) => state.theme);
  return (
    <div role="radiogroup" aria-label="Тема" className="grid grid-cols-3 gap-2.5">
      {THEMES.map((option) => {
        const checked = option.value === theme;
        return (
          <RadioOption
            key={option.value}
            checked={checked}
            onChoose={() => useSettings.getState().setTheme(option.value)}
            className={cn(
              'focus-ring flex flex-col gap-2 rounded-2xl border bg-surface p-2 text-left transition-colors',
              checked
                ? 'border-accent shadow-[0_0_0_3px_var(--accent-soft)]'
                : 'border-border hover:border-border-strong',
            )}
          >
            <span
              aria-hidden
              className="relative block h-16 overflow-hidden rounded-xl border border-border"
            >
              {option.value === 'system' ? (
                <>
                  <span className="absolute inset-0 [clip-path:inset(0_50%_0_0)]">
                    <WindowPreview theme="light" />
                  </span>
                  <span className="absolute inset-0 [clip-path:inset(0_0_0_50%)]">
                    <WindowPreview theme="dark" />
                  </span>
                </>
              ) : (
                <WindowPreview theme={option.value} />
              )}
            </span>
            <span className="px-1 text-[13px] font-medium text-fg">{option.label}</span>
          </RadioOption>
        );
      })}
    </div>
  );
}

function AccentChoice() {
  const accent = useSettings((state) => state.accent);
  return (
    <div role="radiogroup" aria-label="Цвет акцента" className="flex flex-wrap gap-3">
      {ACCENTS.map((option) => {
        const checked = option.value === accent;
        return (
          <RadioOption
            key={option.value}
            checked={checked}
            aria-label={option.label}
            title={option.label}
            onChoose={() => useSettings.getState().set('accent', option.value)}
            style={{ backgroundImage: `linear-gradient(135deg, ${option.from}, ${option.to})` }}
            className={cn(
              'focus-ring flex size-9 items-center justify-center rounded-full text-white transition-transform [&_svg]:size-4',
              checked ? 'ring-2 ring-fg/70 ring-offset-2 ring-offset-surface' : 'hover:scale-105',
            )}
          >
            {checked && <Check strokeWidth={3} />}
          </RadioOption>
        );
      })}
    </div>
  );
}

export function AppearanceSection() {
  const fontSize = useSettings((state) => state.fontSize);
  return (
    <Section
      title="Оформление"
      description="Тема переключается плавно и учитывает настройки системы"
    >
      <ThemeChoice />
      <Card>
        <p className="text-[15px] leading-5 font-medium text-fg">Цвет акцента</p>
        <p className="mt-0.5 mb-3 text-[13px] leading-[18px] text-fg-muted">
          Кнопки, свои сообщения и выделения
        </p>
        <AccentChoice />
      </Card>
      <Card>
        <p className="mb-3 text-[15px] leading-5 font-medium text-fg">Размер текста сообщений</p>
        <Segmented
          label="Размер текста"
          options={FONT_SIZES}
          value={fontSize}
          onChange={(size) => useSettings.getState().set('fontSize', size)}
        />
      </Card>
      <SettingToggle
        setting="sidebarCollapsed"
        title="Свёрнутая панель чатов"
        text="Узкая колонка с аватарами вместо списка (на компьютере)"
      />
    </Section>
  );
}
