export { fetchChats, useChats, useChatSummary } from './useChats';
export { useChatDetails } from './useChatDetails';
export { useMe } from './useMe';
export {
  fetchHistoryPage,
  HISTORY_PAGE_SIZE,
  useMessages,
  usePrefetchMessages,
} from './useMessages';
export { usePresence } from './usePresence';
export { useReceipts } from './useReceipts';
export { useDebounced } from './useDebounced';
export {
  DESKTOP_QUERY,
  useIsCompact,
  useIsDesktop,
  useMediaQuery,
  WIDE_QUERY,
} from './useMediaQuery';
export { useNow } from './useNow';
