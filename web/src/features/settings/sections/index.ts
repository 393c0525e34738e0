// The settings sections in the order of the navigation list.
import {
  Bell,
  Download,
  MessageSquare,
  MonitorSmartphone,
  Network,
  Palette,
  ShieldCheck,
  EyeOff,
  User,
  UserCog,
  Video,
  type LucideIcon,
} from 'lucide-react';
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

export interface SectionEntry {
  id: SettingsSection;
  label: string;
  icon: LucideIcon;
  view: ComponentType;
}

export const SECTIONS: readonly SectionEntry[] = [
  { id: 'profile', label: 'Профиль', icon: User, view: ProfileSection },
  { id: 'appearance', label: 'Оформление', icon: Palette, view: AppearanceSection },
  { id: 'chats', label: 'Чаты', icon: MessageSquare, view: ChatsSection },
  { id: 'privacy', label: 'Конфиденциальность', icon: EyeOff, view: PrivacySection },
  { id: 'security', label: 'Безопасность', icon: ShieldCheck, view: SecuritySection },
  { id: 'calls', label: 'Звонки и камера', icon: Video, view: CallsSection },
  { id: 'notifications', label: 'Уведомления', icon: Bell, view: NotificationsSection },
  { id: 'network', label: 'Сеть и DNS', icon: Network, view: NetworkSection },
  { id: 'devices', label: 'Устройства', icon: MonitorSmartphone, view: DevicesSection },
  { id: 'updates', label: 'Обновления', icon: Download, view: UpdatesSection },
  { id: 'account', label: 'Аккаунт', icon: UserCog, view: AccountSection },
];
