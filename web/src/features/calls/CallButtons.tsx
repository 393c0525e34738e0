// The header's audio and video call buttons. They come with the call screens; until then the
// header offers no call.
export interface CallButtonsProps {
  chatId: string;
  disabled: boolean;
}

export function CallButtons(_props: CallButtonsProps): null {
  return null;
}

/** The strip over the list while a call goes on in the chat; none until the call screens. */
export function OngoingCallBanner(_props: { chatId: string }): null {
  return null;
}
