import { useState } from 'react';
import { platform } from '../../../platform';
import { toast, useSettings } from '../../../stores';
import { Card, Section, Switch, ToggleCard } from '../../../ui';
import { SettingToggle } from './controls';

export function NotificationsSection() {
  const notifications = useSettings((state) => state.notifications);
  const messagePreview = useSettings((state) => state.messagePreview);
  const [asking, setAsking] = useState(false);

  const changeNotifications = (on: boolean) => {
    if (!on) return useSettings.getState().setNotifications(false);
    setAsking(true);
    void platform()
      .notifications.request()
      .catch(() => false)
      .then((granted) => {
        if (granted) useSettings.getState().setNotifications(true);
        else toast('Разрешите уведомления в настройках системы', 'error');
      })
      .finally(() => setAsking(false));
  };

  return (
    <Section title="Уведомления" description="Нативные уведомления о новых сообщениях">
      <ToggleCard
        title="Показывать уведомления"
        text="Когда окно свёрнуто или открыт другой чат"
        checked={notifications}
        disabled={asking}
        onCheckedChange={changeNotifications}
      />
      <Card className="flex items-center gap-3.5 py-3.5">
        <div className="min-w-0 flex-1">
          <p className="text-[15px] leading-5 font-medium text-fg">Текст сообщения</p>
          <p className="mt-0.5 text-[13px] leading-[18px] text-fg-muted">
            Если выключено — только «Новое сообщение»
          </p>
        </div>
        <Switch
          label="Текст сообщения в уведомлении"
          checked={messagePreview}
          onCheckedChange={(on) => useSettings.getState().setMessagePreview(on)}
        />
      </Card>
      <SettingToggle
        setting="messageSound"
        title="Звук новых сообщений"
        text="Короткий сигнал, когда приходит сообщение в другом чате"
      />
      <SettingToggle
        setting="ringtone"
        title="Мелодия входящего звонка"
        text="Если выключено — звонок только показывается на экране"
      />
    </Section>
  );
}
