import { useUi } from '../../stores';
import { Dialog } from '../../ui';
import { SettingsContent } from './SettingsContent';

/** The settings over the application, open while the interface store's `settingsOpen` is on. */
export function SettingsDialog() {
  const open = useUi((state) => state.settingsOpen);
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) useUi.getState().closeSettings();
      }}
      title="Настройки"
      wide
      onOpenAutoFocus={(event) => {
        // The chosen section's entry takes the focus, not the list's first one.
        const current = (event.currentTarget as HTMLElement | null)?.querySelector<HTMLElement>(
          'nav [aria-current="page"]',
        );
        if (!current) return;
        event.preventDefault();
        current.focus();
      }}
    >
      {/* Mounted only while open: closing drops every section's local state. */}
      {open && <SettingsContent />}
    </Dialog>
  );
}
