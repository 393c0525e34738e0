// Short notices on screen: at most three, each gone after 4,200 ms or on a click.
import { create } from 'zustand';

export type ToastTone = 'info' | 'error' | 'success';

export interface Toast {
  id: number;
  message: string;
  tone: ToastTone;
}

export interface ToastState {
  /** Oldest first. */
  toasts: Toast[];
  push(message: string, tone?: ToastTone): number;
  dismiss(id: number): void;
}

export const TOAST_LIFE_MS = 4200;
const TOASTS_SHOWN_MAX = 3;

/** Schedules a call; the page uses `setTimeout`. */
export type Schedule = (callback: () => void, ms: number) => unknown;

export function createToastStore(schedule: Schedule = (callback, ms) => setTimeout(callback, ms)) {
  let lastId = 0;
  return create<ToastState>()((set, get) => ({
    toasts: [],
    push: (message, tone = 'info') => {
      lastId += 1;
      const toast: Toast = { id: lastId, message, tone };
      // A new toast pushes the oldest out at once rather than waiting for its timer.
      set((state) => ({ toasts: [...state.toasts.slice(-(TOASTS_SHOWN_MAX - 1)), toast] }));
      schedule(() => get().dismiss(toast.id), TOAST_LIFE_MS);
      return toast.id;
    },
    dismiss: (id) => {
      if (!get().toasts.some((toast) => toast.id === id)) return;
      set((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
    },
  }));
}

export const useToasts = createToastStore();

/** Reports a failure or a confirmation on screen. */
export function toast(message: string, tone?: ToastTone): number {
  return useToasts.getState().push(message, tone);
}
