export { fetchChats, useChats, useChatSummary } from './useChats';
export { useChatDetails } from './useChatDetails';
export { useMe } from './useMe';
export { fetchHistoryPage, HISTORY_PAGE_SIZE, useMessages } from './useMessages';
export { usePresence } from './usePresence';
export { useReceipts } from './useReceipts';
