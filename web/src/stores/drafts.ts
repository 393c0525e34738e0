// Unsent composer texts per chat, for the page's life. Emptied at every local sign-out, so the
// next account never sees (or sends) the previous one's text.
import { create } from 'zustand';

export interface DraftsState {
  drafts: Readonly<Record<string, string>>;
  setDraft(chatId: string, text: string): void;
  reset(): void;
}

export const useDrafts = create<DraftsState>()((set) => ({
  drafts: {},
  setDraft: (chatId, text) =>
    set((state) => {
      const { [chatId]: _old, ...rest } = state.drafts;
      return { drafts: text === '' ? rest : { ...rest, [chatId]: text } };
    }),
  reset: () => set({ drafts: {} }),
}));
