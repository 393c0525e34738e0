// Incognito (reading without sending read marks) and the column's other actions.
import { Settings, SquarePen, VenetianMask } from 'lucide-react';
import { services } from '../../lib/services';
import { toast, useSettings, useUi } from '../../stores';
import { IconButton } from '../../ui';

export function toggleIncognito(): void {
  const on = !useSettings.getState().incognito;
  useSettings.getState().set('incognito', on);
  if (on) {
    toast('Инкогнито: вы читаете, собеседники не видят отметку «прочитано»', 'info');
    return;
  }
  toast('Инкогнито выключено — сообщения снова отмечаются прочитанными', 'info');
  const open = useUi.getState().activeChatId;
  if (open !== null) services().markRead(open);
}

export function IncognitoButton() {
  const on = useSettings((state) => state.incognito);
  return (
    <IconButton
      label={on ? 'Инкогнито включено: прочтение не отмечается' : 'Инкогнито'}
      active={on}
      aria-pressed={on}
      onClick={toggleIncognito}
    >
      <VenetianMask />
    </IconButton>
  );
}

/** Incognito, "Новый чат" and "Настройки": the column's header and the rail's foot. */
export function ColumnActions() {
  return (
    <>
      <IncognitoButton />
      <IconButton label="Новый чат" onClick={() => useUi.getState().openNewChat('direct')}>
        <SquarePen />
      </IconButton>
      <IconButton label="Настройки" onClick={() => useUi.getState().openSettings('profile')}>
        <Settings />
      </IconButton>
    </>
  );
}
