// What the chat info panel shows and offers, decided from the chat, the user's role and the
// member: headings, line texts, member menus, and what the settings dialog sends.
import type { ChatDetails, ChatSummary, UpdateChatBody } from '@kelo/shared';
import { plural } from '../../lib/format';

type Role = ChatSummary['role'];

export const ROLE_LABEL: Record<Role, string | null> = {
  owner: 'владелец',
  admin: 'админ',
  member: null,
};

export const canManage = (role: Role): boolean => role === 'owner' || role === 'admin';

/** The panel's header: direct chats, and chats whose type is not known yet, are a profile. */
export function panelTitle(type: ChatSummary['type'] | undefined): string {
  if (type === 'group') return 'Группа';
  if (type === 'channel') return 'Канал';
  return 'Профиль';
}

/** "12 участников", "1 подписчик". */
export function memberCountLine(type: ChatSummary['type'], count: number): string {
  const words: [string, string, string] =
    type === 'channel'
      ? ['подписчик', 'подписчика', 'подписчиков']
      : ['участник', 'участника', 'участников'];
  return `${count} ${plural(count, ...words)}`;
}

/** A channel shows its managers' subscribers list to them, and only its admins to others. */
export function memberHeading(type: ChatSummary['type'], manages: boolean): string {
  if (type !== 'channel') return 'Участники';
  return manages ? 'Подписчики' : 'Администраторы';
}

export type MemberAction = 'demote' | 'promote' | 'transfer' | 'remove';

export const MEMBER_ACTION_LABEL: Record<MemberAction, (type: ChatSummary['type']) => string> = {
  demote: () => 'Снять права админа',
  promote: () => 'Сделать админом',
  transfer: () => 'Передать владение',
  remove: (type) => (type === 'channel' ? 'Удалить из канала' : 'Удалить из группы'),
};

/**
 * The menu of a member's row; empty when the row is no button. Nobody manages themselves or the
 * owner; the owner manages everyone else, an admin only plain members (and only removes them).
 */
export function memberActions(myRole: Role, theirRole: Role, isSelf: boolean): MemberAction[] {
  if (isSelf || theirRole === 'owner') return [];
  if (myRole === 'owner') {
    return [theirRole === 'admin' ? 'demote' : 'promote', 'transfer', 'remove'];
  }
  if (myRole === 'admin' && theirRole === 'member') return ['remove'];
  return [];
}

/** A link as shown in the panel: without its http or https scheme. */
export function withoutScheme(link: string): string {
  return link.replace(/^https?:\/\//i, '');
}

/** The channel's public web link on the server the app talks to. */
export function publicLink(apiUrl: string, username: string): string {
  return `${apiUrl.replace(/\/+$/, '')}/c/${username}`;
}

/** The settings form as typed. */
export interface SettingsForm {
  title: string;
  description: string;
  isPublic: boolean;
  username: string;
  signMessages: boolean;
  reactionsEnabled: boolean;
}

export function settingsFormOf(details: ChatDetails): SettingsForm {
  return {
    title: details.title,
    description: details.description ?? '',
    isPublic: details.isPublic,
    username: details.username ?? '',
    signMessages: details.signMessages,
    reactionsEnabled: details.reactionsEnabled,
  };
}

/**
 * Only what changed against the details, or null when nothing did. A cleared description is
 * sent as null; the link name only while the channel stays or becomes public.
 */
export function settingsChanges(details: ChatDetails, form: SettingsForm): UpdateChatBody | null {
  const body: UpdateChatBody = {};
  const title = form.title.trim();
  if (title !== details.title) body.title = title;
  const description = form.description.trim();
  if (description !== (details.description ?? '')) body.description = description || null;
  if (form.reactionsEnabled !== details.reactionsEnabled) {
    body.reactionsEnabled = form.reactionsEnabled;
  }
  if (details.type === 'channel') {
    if (form.isPublic !== details.isPublic) body.isPublic = form.isPublic;
    if (form.isPublic && form.username !== (details.username ?? '')) body.username = form.username;
    if (form.signMessages !== details.signMessages) body.signMessages = form.signMessages;
  }
  return Object.keys(body).length === 0 ? null : body;
}

/** The link name field drops white space as it is typed and holds 32 characters. */
export const typedLinkName = (text: string): string => text.replace(/\s+/g, '').slice(0, 32);

/** A safety number's groups of digits, in reading order. */
export const safetyGroups = (safetyNumber: string): string[] =>
  safetyNumber.split(/\s+/).filter((group) => group !== '');
