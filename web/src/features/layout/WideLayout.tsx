// The layout from 640 px: the chat list column, the main area, and the chat info as a column
// from 1024 px or as a sheet over a scrim below that.
import { AnimatePresence, motion } from 'motion/react';
import { useRef } from 'react';
import { Sidebar } from '../chats/Sidebar';
import { Conversation } from '../conversation/Conversation';
import { useIsDesktop } from '../../hooks';
import { useSettings, useUi } from '../../stores';
import { useFocusOnOpen } from './focusOnOpen';
import { ChatPreviewView, InfoPanel } from './lazyPanels';
import { COLUMN_SPRING, LAYER_SPRING, SCRIM_FADE } from './motion';
import { NoChatSelected } from './NoChatSelected';
import { previewKey } from './previewKey';

export const SIDEBAR_WIDTH = { desktop: 340, narrow: 320, rail: 76 } as const;
export const INFO_COLUMN_WIDTH = 340;

const closeInfo = () => useUi.getState().toggleInfo(false);

export function WideLayout() {
  const desktop = useIsDesktop();
  const collapsed = useSettings((state) => state.sidebarCollapsed);
  const activeChatId = useUi((state) => state.activeChatId);
  const preview = useUi((state) => state.preview);
  const infoWanted = useUi((state) => state.infoOpen);
  const infoChat = infoWanted ? activeChatId : null;
  const sheetOpen = !desktop && infoChat !== null;
  const sidebarWidth = collapsed
    ? SIDEBAR_WIDTH.rail
    : desktop
      ? SIDEBAR_WIDTH.desktop
      : SIDEBAR_WIDTH.narrow;

  return (
    <div className="relative flex h-full">
      <motion.div
        data-shell="sidebar"
        inert={sheetOpen}
        className="glass relative z-10 h-full shrink-0 overflow-hidden border-r border-border"
        initial={false}
        animate={{ width: sidebarWidth }}
        transition={COLUMN_SPRING}
      >
        <Sidebar collapsible className="h-full" />
      </motion.div>
      <main data-shell="main" inert={sheetOpen} className="wallpaper relative min-w-0 flex-1">
        {preview ? (
          <ChatPreviewView key={previewKey(preview)} preview={preview} />
        ) : activeChatId ? (
          <Conversation key={activeChatId} chatId={activeChatId} />
        ) : (
          <NoChatSelected />
        )}
      </main>
      {desktop ? <InfoColumn chatId={infoChat} /> : <InfoSheet chatId={infoChat} />}
    </div>
  );
}

/** From 1024 px: a 340 px column beside the main area, opening and closing on its width. */
function InfoColumn({ chatId }: { chatId: string | null }) {
  return (
    <AnimatePresence initial={false}>
      {chatId !== null && (
        <motion.aside
          key="info"
          data-shell="info-column"
          className="h-full shrink-0 overflow-hidden border-l border-border bg-surface"
          initial={{ width: 0 }}
          animate={{ width: INFO_COLUMN_WIDTH }}
          exit={{ width: 0 }}
          transition={COLUMN_SPRING}
        >
          {/* Full width inside while the column opens, so the panel never reflows. */}
          <div className="h-full" style={{ width: INFO_COLUMN_WIDTH }}>
            <InfoPanel chatId={chatId} onClose={closeInfo} />
          </div>
        </motion.aside>
      )}
    </AnimatePresence>
  );
}

/** Below 1024 px: a sheet from the right edge over a scrim; the page below is out of reach. */
function InfoSheet({ chatId }: { chatId: string | null }) {
  return (
    <AnimatePresence>
      {chatId !== null && (
        <motion.div
          key="scrim"
          data-shell="scrim"
          aria-hidden
          className="fixed inset-0 z-30 bg-overlay"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={SCRIM_FADE}
          onClick={closeInfo}
        />
      )}
      {chatId !== null && <Sheet key="sheet" chatId={chatId} />}
    </AnimatePresence>
  );
}

function Sheet({ chatId }: { chatId: string }) {
  const sheet = useRef<HTMLDivElement>(null);
  useFocusOnOpen(sheet);
  return (
    <motion.div
      ref={sheet}
      tabIndex={-1}
      data-shell="info-sheet"
      className="fixed inset-y-0 right-0 z-30 w-[min(360px,92vw)] overflow-hidden border-l border-border bg-surface shadow-lift outline-none"
      initial={{ x: '100%' }}
      animate={{ x: 0 }}
      exit={{ x: '100%' }}
      transition={LAYER_SPRING}
    >
      <InfoPanel chatId={chatId} onClose={closeInfo} />
    </motion.div>
  );
}
