// One open chat: header, call strip, the list, and the composer or a subscriber's mute switch.
// The shell builds it anew for every chat it opens, so its state is this chat's alone.
import type { Message } from '@kelo/shared';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useChatDetails, useChatSummary, useMe, usePrefetchMessages } from '../../hooks';
import { useTyping } from '../../lib/realtime';
import { services } from '../../lib/services';
import { OngoingCallBanner } from '../calls/CallButtons';
import { Composer } from './Composer';
import { ConversationHeader } from './ConversationHeader';
import { ForwardDialog } from './ForwardDialog';
import { isChannelSubscriber } from './forwardTargets';
import { MessageList } from './MessageList';
import { nameLookup } from './names';
import type { ChatTraits } from './rows';
import { SubscriberBar } from './SubscriberBar';

export interface ConversationProps {
  chatId: string;
}

export function Conversation({ chatId }: ConversationProps) {
  usePrefetchMessages(chatId);
  const summary = useChatSummary(chatId);
  const { data: details } = useChatDetails(chatId);
  const me = useMe();
  const meId = me?.id ?? null;
  const chat = summary ?? details;
  const typing = useTyping(chatId, meId ?? undefined);
  const [forwarding, setForwarding] = useState<Message | null>(null);
  const [forwardSelection, setForwardSelection] = useState<string[]>([]);

  // Read when the view shows, and again whenever the window comes back to the front.
  useEffect(() => {
    services().markRead(chatId);
    const onFocus = () => services().markRead(chatId);
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [chatId]);

  const name = useMemo(
    () =>
      nameLookup({
        meId,
        meName: me?.displayName ?? '',
        peer: chat?.peer ?? null,
        members: details?.members,
      }),
    [meId, me?.displayName, chat?.peer, details?.members],
  );

  const traits = useMemo<ChatTraits>(
    () => ({
      meId,
      channel: chat?.type === 'channel',
      group: chat?.type === 'group',
      role: details?.role ?? summary?.role ?? null,
      title: chat?.title ?? '',
      signMessages: details?.signMessages ?? false,
      // Reactions count as on until the details say otherwise.
      reactionsEnabled: details?.reactionsEnabled ?? true,
      name,
    }),
    [meId, chat?.type, chat?.title, details?.role, summary?.role, details, name],
  );

  const onForward = useCallback((message: Message) => setForwarding(message), []);
  const subscriber = summary !== undefined && isChannelSubscriber(summary);

  return (
    <section
      aria-label={chat?.title || 'Диалог'}
      className="flex h-full min-h-0 flex-col"
      data-conversation={chatId}
    >
      <ConversationHeader chat={chat} members={details?.members} typing={typing} />
      <OngoingCallBanner chatId={chatId} />
      <MessageList
        chatId={chatId}
        traits={traits}
        encrypted={chat?.isE2ee ?? false}
        unreadCount={summary?.unreadCount ?? 0}
        typing={typing.length > 0}
        name={name}
        onForward={onForward}
      />
      {subscriber && summary ? (
        <SubscriberBar chat={summary} />
      ) : (
        <Composer chatId={chatId} details={details} />
      )}
      <ForwardDialog
        message={forwarding}
        onClose={() => setForwarding(null)}
        selection={forwardSelection}
        onSelectionChange={setForwardSelection}
      />
    </section>
  );
}
