import { useRef, useState } from 'react';
import { humanError } from '../../../lib/humanError';
import { services } from '../../../lib/services';
import { toast, useSession } from '../../../stores';
import { Section, ToggleCard } from '../../../ui';
import { SettingToggle } from './controls';

export function PrivacySection() {
  const hideLastSeen = useSession((state) => state.me?.hideLastSeen ?? false);
  const [saving, setSaving] = useState(false);
  // A ref as well as state: two clicks within one render both see the first one's mark.
  const savingNow = useRef(false);

  const changeLastSeen = (on: boolean) => {
    if (savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    services()
      .api.me.update({ hideLastSeen: on })
      .then(
        (me) => useSession.getState().setMe(me),
        (failure: unknown) => toast(humanError(failure), 'error'),
      )
      .finally(() => {
        savingNow.current = false;
        setSaving(false);
      });
  };

  return (
    <Section title="Конфиденциальность" description="Что другие видят о вашей активности">
      <SettingToggle
        setting="incognito"
        title="Инкогнито"
        text="Читайте сообщения, не отмечая их прочитанными. Включается и кнопкой-призраком над списком чатов"
      />
      <SettingToggle
        setting="hideTyping"
        title="Скрывать «печатает…»"
        text="Собеседники не увидят, что вы набираете ответ"
      />
      <div aria-busy={saving || undefined}>
        <ToggleCard
          title="Скрывать время визита и «в сети»"
          text="Сохраняется на сервере и действует на всех ваших устройствах"
          checked={hideLastSeen}
          onCheckedChange={changeLastSeen}
        />
      </div>
    </Section>
  );
}
