// The chat info and a chat preview open on demand: their code (members and their menus, the media
// history, the chat settings, a preview's join) comes when one first opens, not with the first
// screen.
import { lazy, Suspense } from 'react';
import type { ChatPreviewViewProps } from '../channels/ChatPreviewView';
import type { InfoPanelProps } from '../info/InfoPanel';

const LoadedInfoPanel = lazy(async () => ({
  default: (await import('../info/InfoPanel')).InfoPanel,
}));
const LoadedChatPreviewView = lazy(async () => ({
  default: (await import('../channels/ChatPreviewView')).ChatPreviewView,
}));

export function InfoPanel(props: InfoPanelProps) {
  return (
    <Suspense fallback={null}>
      <LoadedInfoPanel {...props} />
    </Suspense>
  );
}

export function ChatPreviewView(props: ChatPreviewViewProps) {
  return (
    <Suspense fallback={null}>
      <LoadedChatPreviewView {...props} />
    </Suspense>
  );
}
