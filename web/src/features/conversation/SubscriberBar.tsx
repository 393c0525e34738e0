// A channel subscriber's strip in place of the composer: the channel's mute switch.
import type { ChatSummary } from '@kelo/shared';
import { useNow } from '../../hooks';
import { isMuted, MUTE_FOREVER } from '../../lib/cache';
import { updateMyChat } from '../../lib/chatActions';

export function SubscriberBar({ chat }: { chat: ChatSummary }) {
  const muted = isMuted(chat, useNow());
  return (
    <div className="shrink-0 border-t bg-glass border-border px-3 py-2 pb-[max(8px,env(safe-area-inset-bottom))]">
      <button
        type="button"
        onClick={() => void updateMyChat(chat, { mutedUntil: muted ? null : MUTE_FOREVER })}
        className="focus-ring h-11 w-full rounded-[14px] text-[15px] font-semibold text-accent transition-colors hover:bg-surface-2"
      >
        {muted ? 'Включить уведомления' : 'Выключить уведомления'}
      </button>
    </div>
  );
}
