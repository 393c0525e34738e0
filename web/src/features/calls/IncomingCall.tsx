// The ringing sheet at the top of the window. It lives as long as the store's incoming call:
// the engine clears that on an answer, a decline, a pick-up elsewhere, the end and after 45 s.
import type { Call } from '@kelo/shared';
import { Phone, PhoneOff, Video } from 'lucide-react';
import { useChatSummary } from '../../hooks';
import { declineCall, joinCall, useCall } from '../../lib/calls';
import { Avatar, Button } from '../../ui';

export function IncomingCall() {
  const incoming = useCall((state) => state.incoming);
  return incoming ? <IncomingSheet key={incoming.id} call={incoming} /> : null;
}

function IncomingSheet({ call }: { call: Call }) {
  const chat = useChatSummary(call.chatId);
  const title = chat?.title || 'Входящий звонок';
  const video = call.kind === 'video';
  return (
    <div
      role="alertdialog"
      aria-label={`${video ? 'Видеозвонок' : 'Звонок'}: ${title}`}
      data-incoming-call={call.chatId}
      // A modal dialog elsewhere makes the page inert to pointers: the sheet still answers.
      className="pointer-events-auto fixed top-3 left-1/2 z-[60] w-[min(460px,calc(100vw-24px))] -translate-x-1/2 animate-pop-in rounded-[22px] border border-border glass-strong p-4 text-fg shadow-lift [--pop-from:translateY(-12px)]"
    >
      <div className="flex items-center gap-3.5">
        <span className="relative inline-flex shrink-0">
          <span aria-hidden className="absolute inset-0 animate-ping rounded-full bg-accent/35" />
          <Avatar id={chat?.peer?.id ?? call.chatId} name={title} src={chat?.avatarUrl} size="md" />
        </span>
        <span className="flex min-w-0 flex-col">
          <span className="truncate text-[15px] leading-5 font-semibold">{title}</span>
          <span className="truncate text-[13px] leading-[18px] text-fg-muted">
            {video ? 'Входящий видеозвонок…' : 'Входящий звонок…'}
          </span>
        </span>
      </div>
      {/* One row where it fits; on a narrow window the buttons share the rows evenly. */}
      <div className="mt-4 flex flex-wrap gap-2 *:flex-1">
        <Button variant="danger" size="sm" icon={<PhoneOff />} onClick={() => declineCall(call)}>
          Отклонить
        </Button>
        {video && (
          <Button
            variant="secondary"
            size="sm"
            icon={<Video />}
            onClick={() => void joinCall(call, true)}
          >
            Ответить с видео
          </Button>
        )}
        <Button size="sm" icon={<Phone />} onClick={() => void joinCall(call, false)}>
          Ответить
        </Button>
      </div>
    </div>
  );
}
