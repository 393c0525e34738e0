import { Trash2 } from 'lucide-react';
import { humanError } from '../../../lib/humanError';
import { services } from '../../../lib/services';
import { toast, useSettings } from '../../../stores';
import { Button, Card, confirmAction, Section, ToggleCard } from '../../../ui';
import { SettingToggle } from './controls';

const ENTER_SENDS =
  'Enter — отправить, Shift+Enter — новая строка. На телефоне — кнопка «Отправить» на клавиатуре';
const ENTER_BREAKS = 'Enter — новая строка, ⌘/Ctrl+Enter — отправить';

async function clearCache(): Promise<void> {
  const confirmed = await confirmAction({ title: 'Очистить кэш?', confirmLabel: 'Очистить' });
  if (!confirmed) return;
  const { e2ee, queryClient } = services();
  // The memo goes with the copies: otherwise the refetched views would not open and store again.
  await e2ee.forgetOpened();
  await queryClient.invalidateQueries();
  toast('Кэш очищен', 'success');
}

export function ChatsSection() {
  const sendOnEnter = useSettings((state) => state.sendOnEnter);
  return (
    <Section title="Чаты" description="Как писать и загружать сообщения">
      <ToggleCard
        title="Отправка по Enter"
        text={sendOnEnter ? ENTER_SENDS : ENTER_BREAKS}
        checked={sendOnEnter}
        onCheckedChange={(on) => useSettings.getState().setSendOnEnter(on)}
      />
      <SettingToggle
        setting="autoDownload"
        title="Автозагрузка голосовых и кружков"
        text="Выключите, чтобы экономить трафик: файлы загрузятся по нажатию"
      />
      <Card className="flex items-center gap-3.5">
        <div className="min-w-0 flex-1">
          <p className="text-[15px] leading-5 font-medium text-fg">Очистить кэш</p>
          <p className="mt-0.5 text-[13px] leading-[18px] text-fg-muted">
            Удалит расшифрованные копии сообщений на этом устройстве. Они загрузятся заново
          </p>
        </div>
        <Button
          variant="secondary"
          size="sm"
          icon={<Trash2 />}
          onClick={() =>
            void clearCache().catch((failure: unknown) => toast(humanError(failure), 'error'))
          }
        >
          Очистить
        </Button>
      </Card>
    </Section>
  );
}
