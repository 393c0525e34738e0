// The layout below 640 px: three tabs under a bottom navigation, and the open chat, its info and
// a chat preview as full-size layers sliding in from the right over them. The system's back step
// closes the info, then the chat.
import { motion, AnimatePresence } from 'motion/react';
import { useEffect, useRef, type ReactNode } from 'react';
import { Sidebar } from '../chats/Sidebar';
import { Conversation } from '../conversation/Conversation';
import { SettingsContent } from '../settings/SettingsContent';
import { cn } from '../../lib/format';
import { useUi } from '../../stores';
import { BottomNav } from './BottomNav';
import { pageChatHistory } from './chatHistory';
import { ContactsTab } from './ContactsTab';
import { useFocusOnOpen } from './focusOnOpen';
import { ChatPreviewView, InfoPanel } from './lazyPanels';
import { LAYER_SPRING } from './motion';
import { previewKey } from './previewKey';
import { TabHeader } from './TabHeader';

const closeInfo = () => useUi.getState().toggleInfo(false);

export function CompactLayout() {
  const tab = useUi((state) => state.mobileTab);
  const activeChatId = useUi((state) => state.activeChatId);
  const infoOpen = useUi((state) => state.infoOpen);
  const preview = useUi((state) => state.preview);
  useChatHistory(activeChatId);
  const layered = activeChatId !== null || preview !== null;

  return (
    <div className="relative h-full overflow-hidden">
      <div data-shell="tabs" inert={layered} className="flex h-full flex-col">
        <div className="relative min-h-0 flex-1">
          {tab === 'chats' && <Sidebar className="h-full" />}
          {tab === 'contacts' && <ContactsTab />}
          {tab === 'settings' && (
            <div className="flex h-full flex-col">
              <TabHeader title="Настройки" />
              <div className="min-h-0 flex-1 overflow-y-auto">
                <SettingsContent inline />
              </div>
            </div>
          )}
        </div>
        <BottomNav />
      </div>
      <AnimatePresence>
        {preview && (
          <Layer key={previewKey(preview)} part="preview-layer" covered={activeChatId !== null}>
            <ChatPreviewView preview={preview} />
          </Layer>
        )}
      </AnimatePresence>
      <AnimatePresence>
        {activeChatId !== null && (
          <Layer key={activeChatId} part="conversation-layer" covered={infoOpen}>
            <Conversation chatId={activeChatId} />
          </Layer>
        )}
      </AnimatePresence>
      <AnimatePresence>
        {activeChatId !== null && infoOpen && (
          <Layer key={`info:${activeChatId}`} part="info-layer" covered={false} surface>
            <InfoPanel chatId={activeChatId} onClose={closeInfo} />
          </Layer>
        )}
      </AnimatePresence>
    </div>
  );
}

interface LayerProps {
  part: string;
  /** Another layer lies over it: it is out of reach. */
  covered: boolean;
  /** A plain surface rather than the chat wallpaper. */
  surface?: boolean;
  children: ReactNode;
}

function Layer({ part, covered, surface = false, children }: LayerProps) {
  const layer = useRef<HTMLDivElement>(null);
  useFocusOnOpen(layer);
  return (
    <motion.div
      ref={layer}
      tabIndex={-1}
      data-shell={part}
      inert={covered}
      className={cn(
        // Above the tab bar, which stacks itself over the tabs.
        'absolute inset-0 z-[15] overflow-hidden shadow-lift outline-none',
        surface ? 'bg-surface' : 'wallpaper',
      )}
      initial={{ x: '100%' }}
      animate={{ x: 0 }}
      exit={{ x: '100%' }}
      transition={LAYER_SPRING}
    >
      {children}
    </motion.div>
  );
}

/** Keeps the history entry of the open chat while this layout is shown. */
function useChatHistory(activeChatId: string | null): void {
  useEffect(() => {
    const history = pageChatHistory();
    history.attach({
      activeChatId: () => useUi.getState().activeChatId,
      infoOpen: () => useUi.getState().infoOpen,
      closeInfo,
      closeChat: () => useUi.getState().openChat(null),
    });
    return () => history.detach();
  }, []);
  useEffect(() => pageChatHistory().sync(), [activeChatId]);
}
