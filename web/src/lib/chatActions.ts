// Per-user chat switches (pin, archive, mute, marked unread). The chat list's menu changes the
// list at once and returns it to its earlier state when the server refuses; the info panel
// waits for the answer. Either way only the fields a switch stands for are written: messages,
// read marks and counts that arrive while the request is out are never rolled back or
// overwritten by the answer.
import type { ChatSummary } from '@kelo/shared';
import { toast } from '../stores';
import { chatInList, patchChat } from './cache';
import { humanError } from './humanError';
import { services } from './services';

export interface MyChatSettings {
  pinned?: boolean;
  archived?: boolean;
  mutedUntil?: string | null;
  markedUnread?: boolean;
}

type SwitchFields = Partial<
  Pick<ChatSummary, 'pinnedAt' | 'archivedAt' | 'mutedUntil' | 'markedUnread'>
>;
type SwitchField = keyof SwitchFields;

const FIELD_OF_SWITCH = {
  pinned: 'pinnedAt',
  archived: 'archivedAt',
  mutedUntil: 'mutedUntil',
  markedUnread: 'markedUnread',
} as const satisfies Record<keyof MyChatSettings, SwitchField>;

/** The list-entry fields the body's switches stand for. */
function switchedFields(body: MyChatSettings): SwitchField[] {
  return (Object.keys(FIELD_OF_SWITCH) as (keyof MyChatSettings)[])
    .filter((name) => body[name] !== undefined)
    .map((name) => FIELD_OF_SWITCH[name]);
}

/** The list-entry fields the body changes, as the list shows them before the server answers. */
function optimisticFields(chat: ChatSummary, body: MyChatSettings, now: string): SwitchFields {
  const fields: SwitchFields = {};
  if (body.pinned !== undefined) fields.pinnedAt = body.pinned ? (chat.pinnedAt ?? now) : null;
  if (body.archived !== undefined) fields.archivedAt = body.archived ? now : null;
  if (body.mutedUntil !== undefined) fields.mutedUntil = body.mutedUntil;
  if (body.markedUnread !== undefined) fields.markedUnread = body.markedUnread;
  return fields;
}

function fieldsOf(source: ChatSummary, fields: readonly SwitchField[]): SwitchFields {
  return Object.fromEntries(fields.map((field) => [field, source[field]]));
}

/** Resolves when done; a failure undoes the change and shows a toast, never a rejection. */
export async function updateMyChat(chat: ChatSummary, body: MyChatSettings): Promise<void> {
  const { api, queryClient } = services();
  const shown = chatInList(queryClient, chat.id) ?? chat;
  const fields = switchedFields(body);
  const optimistic = optimisticFields(shown, body, new Date().toISOString());
  patchChat(queryClient, chat.id, (current) => ({ ...current, ...optimistic }));
  try {
    applyChatAnswer(await api.chats.updateMine(chat.id, body), fields);
  } catch (failure) {
    patchChat(queryClient, chat.id, (current) => {
      // A field changed again meanwhile (on another device) keeps that change.
      const ours = fields.filter((field) => current[field] === optimistic[field]);
      return { ...current, ...fieldsOf(shown, ours) };
    });
    toast(humanError(failure), 'error');
  }
}

/**
 * The chat info panel's way: nothing changes before the server answers, and a refusal only
 * shows its toast. Resolves either way.
 */
export async function saveMyChat(chatId: string, body: MyChatSettings): Promise<void> {
  try {
    applyChatAnswer(await services().api.chats.updateMine(chatId, body), switchedFields(body));
  } catch (failure) {
    toast(humanError(failure), 'error');
  }
}

/** Takes the server's values of the switched fields; the rest of the entry stays as it is now. */
function applyChatAnswer(answer: ChatSummary, fields: readonly SwitchField[]): void {
  const fromServer = fieldsOf(answer, fields);
  patchChat(services().queryClient, answer.id, (current) => ({ ...current, ...fromServer }));
}
