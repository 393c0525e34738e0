// What the chat info panel asks of the server. Nothing changes locally before the answer: the
// details are fetched again after each change, so roles, members and links follow the server.
import type { ChatMember, ChatSummary } from '@kelo/shared';
import { keys } from '../../lib/cache';
import { humanError } from '../../lib/humanError';
import { services } from '../../lib/services';
import { toast, useUi } from '../../stores';
import { confirmAction } from '../../ui';
import type { MemberAction } from './infoRules';

const refetchDetails = (chatId: string) =>
  services().queryClient.invalidateQueries({ queryKey: keys.chat(chatId) });

/** Runs a change; a refusal shows its text. Resolves whether it went through. */
async function attempt(change: () => Promise<unknown>): Promise<boolean> {
  try {
    await change();
    return true;
  } catch (failure) {
    toast(humanError(failure), 'error');
    return false;
  }
}

/** Writes the whole link; the toast names the row it came from. */
export async function copyLink(label: string, link: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(link);
    toast(`${label} скопирована`, 'success');
  } catch {
    toast('Не удалось скопировать', 'error');
  }
}

export async function resetInviteLink(chatId: string): Promise<void> {
  const confirmed = await confirmAction({
    title: 'Сбросить ссылку?',
    text: 'Старая ссылка-приглашение перестанет работать.',
    confirmLabel: 'Создать новую',
  });
  if (!confirmed) return;
  const done = await attempt(async () => {
    await services().api.chats.resetInviteLink(chatId);
    await refetchDetails(chatId);
  });
  if (done) toast('Новая ссылка создана', 'success');
}

/** The member picker's confirmation: a rejection keeps its picks (it shows the toast). */
export async function addMembers(chatId: string, userIds: string[]): Promise<void> {
  await services().api.chats.addMembers(chatId, userIds);
  await refetchDetails(chatId);
}

export async function actOnMember(
  chatId: string,
  member: ChatMember,
  action: MemberAction,
): Promise<void> {
  const { api } = services();
  const userId = member.user.id;
  await attempt(async () => {
    if (action === 'remove') await api.chats.removeMember(chatId, userId);
    else {
      const role = action === 'promote' ? 'admin' : action === 'demote' ? 'member' : 'owner';
      await api.chats.setRole(chatId, userId, role);
    }
    await refetchDetails(chatId);
  });
}

/** Only a channel's owner is asked first: the channel passes on or goes with its posts. */
export async function leaveChat(chat: Pick<ChatSummary, 'id' | 'type' | 'role'>, myId: string) {
  if (chat.type === 'channel' && chat.role === 'owner') {
    const confirmed = await confirmAction({
      title: 'Покинуть канал?',
      text: 'Канал перейдёт другому администратору, а если их нет — будет удалён вместе с постами.',
      confirmLabel: 'Покинуть',
      danger: true,
    });
    if (!confirmed) return;
  }
  const { api, queryClient } = services();
  const left = await attempt(() => api.chats.removeMember(chat.id, myId));
  if (!left) return;
  useUi.getState().openChat(null);
  await queryClient.invalidateQueries({ queryKey: keys.chats });
}
