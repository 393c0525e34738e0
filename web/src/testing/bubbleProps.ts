// A received message's bubble on its own: no name, avatar or rights, every action a no-op.
import type { Message } from '@kelo/shared';
import type { MessageBubbleProps } from '../features/conversation/MessageBubble';

const noop = () => {};

export function bubbleProps(
  message: Message,
  overrides: Partial<MessageBubbleProps> = {},
): MessageBubbleProps {
  return {
    message,
    mine: false,
    meId: null,
    showName: false,
    showAvatar: false,
    avatarSlot: false,
    tail: true,
    canDelete: false,
    onReply: noop,
    onEdit: noop,
    onDelete: noop,
    onForward: noop,
    onReact: noop,
    onJump: noop,
    ...overrides,
  };
}
