import { ChevronRight } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { lazy, Suspense, useState } from 'react';
import { useIsCompact } from '../../hooks';
import { cn } from '../../lib/format';
import { useUi, type SettingsSection } from '../../stores';
import { Spinner } from '../../ui';
import { SECTIONS } from './sections';

const SettingsSections = lazy(() => import('./sections/SettingsSections'));

const FADE = { duration: 0.18, ease: 'easeOut' } as const;

// The settings sections' place, in the dialog and, `inline`, under the compact layout's tab.
export interface SettingsContentProps {
  inline?: boolean;
}

/** The chosen section's view; a new section cross-fades in, and the old one's state goes. */
function SectionView({ section }: { section: SettingsSection }) {
  const entry = SECTIONS.find((candidate) => candidate.id === section) ?? SECTIONS[0];
  if (!entry) return null;
  return (
    <AnimatePresence mode="wait" initial={false}>
      <motion.div
        key={entry.id}
        data-settings-section={entry.id}
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        exit={{ opacity: 0 }}
        transition={FADE}
      >
        <Suspense
          fallback={
            <div className="flex justify-center py-16 text-fg-subtle">
              <Spinner size={22} />
            </div>
          }
        >
          <SettingsSections section={entry.id} />
        </Suspense>
      </motion.div>
    </AnimatePresence>
  );
}

function SectionList({
  current,
  onChoose,
  compact,
}: {
  current: SettingsSection | null;
  onChoose: (section: SettingsSection) => void;
  compact: boolean;
}) {
  return (
    <nav aria-label="Разделы настроек">
      <ul className="flex flex-col gap-0.5">
        {SECTIONS.map(({ id, label, icon: Icon }) => {
          const active = id === current;
          return (
            <li key={id}>
              <button
                type="button"
                aria-current={active ? 'page' : undefined}
                onClick={() => onChoose(id)}
                className={cn(
                  'focus-ring flex w-full items-center gap-3 rounded-xl px-3 text-left transition-colors [&_svg]:shrink-0',
                  compact ? 'h-12 text-[15px]' : 'h-10 text-sm',
                  active
                    ? 'bg-accent-soft font-semibold text-accent'
                    : 'font-medium text-fg hover:bg-surface-2',
                )}
              >
                <Icon className="size-[18px]" />
                <span className="min-w-0 flex-1 truncate">{label}</span>
                {compact && <ChevronRight className="size-4 text-fg-subtle" />}
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}

export function SettingsContent({ inline = false }: SettingsContentProps) {
  const compact = useIsCompact();
  const section = useUi((state) => state.settingsSection);
  // The narrow layout's list-or-section step belongs to this showing: it starts on the list.
  const [showingSection, setShowingSection] = useState(false);

  const choose = (next: SettingsSection) => {
    useUi.getState().openSettings(next);
    // In place under the tab, the dialog must not open as well.
    if (inline) useUi.setState({ settingsOpen: false });
    if (compact) setShowingSection(true);
  };

  if (compact) {
    return (
      <div
        data-settings-layout="compact"
        className={cn('flex flex-col', inline && 'px-4 pt-2 pb-6')}
      >
        {showingSection ? (
          <>
            <button
              type="button"
              onClick={() => setShowingSection(false)}
              className="focus-ring -ml-1 mb-3 inline-flex items-center gap-1 self-start rounded-lg px-1 py-1 text-sm font-medium text-accent"
            >
              ← Все настройки
            </button>
            <SectionView section={section} />
          </>
        ) : (
          <>
            <SectionList current={null} onChoose={choose} compact />
          </>
        )}
      </div>
    );
  }

  return (
    <div data-settings-layout="wide" className={cn('flex gap-6', inline && 'p-6')}>
      <div className="w-[210px] shrink-0">
        <SectionList current={section} onChoose={choose} compact={false} />
      </div>
      <div className="min-w-0 flex-1">
        <SectionView section={section} />
      </div>
    </div>
  );
}
