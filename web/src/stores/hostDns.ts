// What the host said to the DNS mode handed over at start-up: it keeps its own default when it
// refuses, and the network settings say so instead of showing the stored mode as in use.
import { create } from 'zustand';

export interface HostDnsState {
  /** The host's refusal of the stored mode at start-up; cleared once a mode is applied. */
  startupRefusal: string | null;
  setStartupRefusal(text: string | null): void;
}

export const useHostDns = create<HostDnsState>()((set) => ({
  startupRefusal: null,
  setStartupRefusal: (startupRefusal) => set({ startupRefusal }),
}));
