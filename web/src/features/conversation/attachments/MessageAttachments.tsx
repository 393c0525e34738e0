// A message's files inside its bubble. The players and previews come with the media views; until
// then the bubble shows no attachment.
import type { Attachment } from '@kelo/shared';

export interface MessageAttachmentsProps {
  attachments: readonly Attachment[];
  mine: boolean;
}

export function MessageAttachments(_props: MessageAttachmentsProps): null {
  return null;
}
