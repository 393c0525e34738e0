// The place of a channel or group seen before joining, from a link or the channel search. Until
// the view is built it shows nothing but names the reference it was opened with.
import type { ChatPreviewRef } from '../../stores';

export interface ChatPreviewViewProps {
  preview: ChatPreviewRef;
}

export function ChatPreviewView({ preview }: ChatPreviewViewProps) {
  return (
    <div
      data-shell="chat-preview"
      data-preview-kind={preview.kind}
      data-preview-value={preview.value}
      className="h-full"
    />
  );
}
