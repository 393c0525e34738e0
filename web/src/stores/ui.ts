// Navigation and editing state of the views. Not persisted; reset at sign-out.
import type { Message } from '@kelo/shared';
import { create } from 'zustand';

export type ChatFilter = 'all' | 'direct' | 'group' | 'channel' | 'archived';
export type NewChatMode = 'direct' | 'group' | 'channel';
export type MobileTab = 'chats' | 'contacts' | 'settings';
export type SettingsSection =
  | 'profile'
  | 'appearance'
  | 'chats'
  | 'privacy'
  | 'security'
  | 'calls'
  | 'network'
  | 'devices'
  | 'notifications'
  | 'updates'
  | 'account';

/** A chat seen before joining: a channel by its public name, or an invitation by its token. */
export interface ChatPreviewRef {
  kind: 'username' | 'invite';
  value: string;
}

export interface JumpTarget {
  chatId: string;
  messageId: string;
}

export interface UiValues {
  activeChatId: string | null;
  infoOpen: boolean;
  mobileTab: MobileTab;
  settingsOpen: boolean;
  settingsSection: SettingsSection;
  newChatOpen: boolean;
  newChatMode: NewChatMode;
  preview: ChatPreviewRef | null;
  filter: ChatFilter;
  search: string;
  /** Per chat id, the message being answered. */
  replyTo: Readonly<Record<string, Message>>;
  /** Per chat id, the message being edited. */
  editing: Readonly<Record<string, Message>>;
  /**
   * Counts the replies and edits begun: the composer's field takes the focus at each, also when
   * the same message is chosen again after the focus has gone elsewhere.
   */
  fieldFocus: number;
  jump: JumpTarget | null;
}

export interface UiState extends UiValues {
  openChat(chatId: string | null): void;
  jumpTo(chatId: string, messageId: string): void;
  clearJump(): void;
  toggleInfo(open?: boolean): void;
  setMobileTab(tab: MobileTab): void;
  setFilter(filter: ChatFilter): void;
  setSearch(text: string): void;
  openSettings(section?: SettingsSection): void;
  closeSettings(): void;
  openNewChat(mode?: NewChatMode): void;
  closeNewChat(): void;
  openPreview(ref: ChatPreviewRef): void;
  closePreview(): void;
  setReplyTo(chatId: string, message: Message | null): void;
  setEditing(chatId: string, message: Message | null): void;
  reset(): void;
}

const INITIAL_UI: UiValues = {
  activeChatId: null,
  infoOpen: false,
  mobileTab: 'chats',
  settingsOpen: false,
  settingsSection: 'profile',
  newChatOpen: false,
  newChatMode: 'direct',
  preview: null,
  filter: 'all',
  search: '',
  replyTo: {},
  editing: {},
  fieldFocus: 0,
  jump: null,
};

/** The map with `chatId` set to `message`, or without it when there is none. */
function withEntry(
  map: Readonly<Record<string, Message>>,
  chatId: string,
  message: Message | null,
): Record<string, Message> {
  const { [chatId]: _dropped, ...rest } = map;
  return message ? { ...rest, [chatId]: message } : rest;
}

export const useUi = create<UiState>()((set) => ({
  ...INITIAL_UI,
  openChat: (chatId) => set({ activeChatId: chatId, mobileTab: 'chats', preview: null }),
  jumpTo: (chatId, messageId) =>
    set({ activeChatId: chatId, mobileTab: 'chats', jump: { chatId, messageId }, preview: null }),
  clearJump: () => set({ jump: null }),
  toggleInfo: (open) => set((state) => ({ infoOpen: open ?? !state.infoOpen })),
  setMobileTab: (mobileTab) => set({ mobileTab }),
  setFilter: (filter) => set({ filter }),
  setSearch: (search) => set({ search }),
  openSettings: (section = 'profile') => set({ settingsOpen: true, settingsSection: section }),
  closeSettings: () => set({ settingsOpen: false }),
  openNewChat: (mode = 'direct') => set({ newChatOpen: true, newChatMode: mode }),
  closeNewChat: () => set({ newChatOpen: false }),
  openPreview: (preview) =>
    set({ preview, activeChatId: null, newChatOpen: false, mobileTab: 'chats' }),
  closePreview: () => set({ preview: null }),
  // A chat answers or edits one message at a time, never both.
  setReplyTo: (chatId, message) =>
    set((state) => ({
      replyTo: withEntry(state.replyTo, chatId, message),
      editing: withEntry(state.editing, chatId, null),
      fieldFocus: state.fieldFocus + (message ? 1 : 0),
    })),
  setEditing: (chatId, message) =>
    set((state) => ({
      editing: withEntry(state.editing, chatId, message),
      replyTo: withEntry(state.replyTo, chatId, null),
      fieldFocus: state.fieldFocus + (message ? 1 : 0),
    })),
  reset: () => set({ ...INITIAL_UI }),
}));
