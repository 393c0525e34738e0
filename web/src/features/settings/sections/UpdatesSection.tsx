import { checkForUpdates, installUpdate } from '../../../lib/updates';
import { APP_VERSION, DEFAULT_API_URL } from '../../../lib/serverAddress';
import { isDesktopHost, platform } from '../../../platform';
import { useApp } from '../../../stores';
import { Button, Card, Section } from '../../../ui';
import { SettingToggle } from './controls';
import { updateButton, updateExplanation, updateFailureText, updateStatusLine } from '../rules';

/** The service's public web host, a setting of the build; development builds name their server. */
const WEB_HOST =
  (import.meta.env.VITE_KELO_WEB_HOST as string | undefined) || new URL(DEFAULT_API_URL).host;

export function UpdatesSection() {
  const update = useApp((state) => state.update);
  const releaseNotes = useApp((state) => state.config?.releaseNotes ?? null);
  const button = updateButton(update);
  const notes = update.status === 'available' ? update.notes : releaseNotes;
  const failure = updateFailureText(update);

  return (
    <Section title="Обновления" description={`kelo chat ${APP_VERSION}`}>
      <Card className="flex flex-col gap-3">
        <div className="flex items-center gap-3">
          <div className="min-w-0 flex-1" aria-live="polite">
            <p className="text-[15px] leading-5 font-medium text-fg">{updateStatusLine(update)}</p>
            <p className="mt-0.5 text-[13px] leading-[18px] text-fg-muted">
              {updateExplanation(isDesktopHost, platform().os, WEB_HOST)}
              {failure && <span className="text-danger"> {failure}</span>}
            </p>
          </div>
          <Button
            variant={button.run === 'install' ? 'primary' : 'secondary'}
            size="sm"
            loading={button.busy}
            onClick={() => void (button.run === 'install' ? installUpdate() : checkForUpdates())}
          >
            {button.label}
          </Button>
        </div>
        {notes && (
          <p className="rounded-xl bg-surface-2 px-3.5 py-3 text-[13px] leading-[18px] whitespace-pre-line text-fg">
            {notes}
          </p>
        )}
      </Card>
      <SettingToggle
        setting="autoUpdate"
        title="Проверять автоматически"
        text="При запуске и каждые 6 часов"
      />
    </Section>
  );
}
