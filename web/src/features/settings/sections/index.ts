// The settings sections in the order of the navigation list; their views load with the
// first one shown (`SettingsSections`).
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
import type { SettingsSection } from '../../../stores';

export interface SectionEntry {
  id: SettingsSection;
  label: string;
  icon: LucideIcon;
}

export const SECTIONS: readonly SectionEntry[] = [
  { id: 'profile', label: 'Профиль', icon: User },
  { id: 'appearance', label: 'Оформление', icon: Palette },
  { id: 'chats', label: 'Чаты', icon: MessageSquare },
  { id: 'privacy', label: 'Конфиденциальность', icon: EyeOff },
  { id: 'security', label: 'Безопасность', icon: ShieldCheck },
  { id: 'calls', label: 'Звонки и камера', icon: Video },
  { id: 'notifications', label: 'Уведомления', icon: Bell },
  { id: 'network', label: 'Сеть и DNS', icon: Network },
  { id: 'devices', label: 'Устройства', icon: MonitorSmartphone },
  { id: 'updates', label: 'Обновления', icon: Download },
  { id: 'account', label: 'Аккаунт', icon: UserCog },
];
