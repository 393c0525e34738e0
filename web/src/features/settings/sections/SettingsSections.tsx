// The sections' views, a chunk of their own: only an opened settings view needs them.
import type { ComponentType } from 'react';
import type { SettingsSection } from '../../../stores';
import { AccountSection } from './AccountSection';
import { AppearanceSection } from './AppearanceSection';
import { CallsSection } from './CallsSection';
import { ChatsSection } from './ChatsSection';
import { DevicesSection } from './DevicesSection';
import { NetworkSection } from './NetworkSection';
import { NotificationsSection } from './NotificationsSection';
import { PrivacySection } from './PrivacySection';
import { ProfileSection } from './ProfileSection';
import { SecuritySection } from './SecuritySection';
import { UpdatesSection } from './UpdatesSection';

const VIEWS: Record<SettingsSection, ComponentType> = {
  profile: ProfileSection,
  appearance: AppearanceSection,
  chats: ChatsSection,
  privacy: PrivacySection,
  security: SecuritySection,
  calls: CallsSection,
  notifications: NotificationsSection,
  network: NetworkSection,
  devices: DevicesSection,
  updates: UpdatesSection,
  account: AccountSection,
};

export default function SettingsSections({ section }: { section: SettingsSection }) {
  const View = VIEWS[section];
  return <View />;
}
