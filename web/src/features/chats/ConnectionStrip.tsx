// The realtime connection's state, shown while it is not online.
import { AnimatePresence, motion } from 'motion/react';
import { WifiOff } from 'lucide-react';
import { useRealtime } from '../../lib/realtime';
import { Spinner } from '../../ui';

export function ConnectionStrip() {
  const status = useRealtime((state) => state.status);
  const shown = status === 'connecting' || status === 'offline';
  return (
    <div role="status">
      <AnimatePresence initial={false}>
        {shown && (
          <motion.div
            key="strip"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: 'auto', opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.2 }}
            className="overflow-hidden"
          >
            <div className="mx-3 mb-2 flex items-center gap-2 rounded-xl bg-surface-2 px-3 py-2 text-[13px] text-fg-muted [&_svg]:size-4">
              {status === 'connecting' ? (
                <>
                  <Spinner size={14} label="" />
                  Подключение…
                </>
              ) : (
                <>
                  <WifiOff aria-hidden />
                  Нет соединения — сообщения уйдут позже
                </>
              )}
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
