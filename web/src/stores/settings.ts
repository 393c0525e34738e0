// The user's settings: the one persisted store. The stored entry is read synchronously when the
// module loads, so the values are in place before the first render and before start-up reads
// the DNS mode; every change writes the whole entry again.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import type { DnsMode } from '../platform/types';

export const SETTINGS_KEY = 'kelo.settings';
export const SETTINGS_VERSION = 1;

export type ThemePreference = 'system' | 'light' | 'dark';
export type Accent = 'violet' | 'blue' | 'green' | 'orange' | 'pink';
export type FontSize = 'sm' | 'md' | 'lg';
export type CameraResolution = '720p' | '1080p' | '1440p';
export type CameraFps = 30 | 60 | 120;

export interface CameraSettings {
  resolution: CameraResolution;
  fps: CameraFps;
}

export interface AudioProcessing {
  noiseSuppression: boolean;
  echoCancellation: boolean;
  autoGainControl: boolean;
  /** Music mode: stereo, high bit rate, no voice processing. */
  hifi: boolean;
}

/** A media device id per kind; null means the system default. */
export interface MediaDevicesChoice {
  microphone: string | null;
  camera: string | null;
  speaker: string | null;
}

export interface SettingsValues {
  theme: ThemePreference;
  accent: Accent;
  fontSize: FontSize;
  dns: DnsMode;
  /** The custom DNS-over-HTTPS address last recorded; kept while another mode is in use. */
  dnsCustomUrl: string | null;
  notifications: boolean;
  messagePreview: boolean;
  sendOnEnter: boolean;
  incognito: boolean;
  hideTyping: boolean;
  messageSound: boolean;
  ringtone: boolean;
  autoDownload: boolean;
  autoUpdate: boolean;
  sidebarCollapsed: boolean;
  camera: CameraSettings;
  audio: AudioProcessing;
  devices: MediaDevicesChoice;
}

export interface SettingsActions {
  /** Replaces one setting; a nested group such as `audio` is replaced whole, not merged. */
  set<K extends keyof SettingsValues>(name: K, value: SettingsValues[K]): void;
  setTheme(theme: ThemePreference): void;
  setDns(dns: DnsMode): void;
  setNotifications(on: boolean): void;
  setMessagePreview(on: boolean): void;
  setSendOnEnter(on: boolean): void;
}

export type SettingsState = SettingsValues & SettingsActions;

export const DEFAULT_SETTINGS: Readonly<SettingsValues> = Object.freeze<SettingsValues>({
  theme: 'system',
  accent: 'violet',
  fontSize: 'md',
  dns: { mode: 'google' },
  dnsCustomUrl: null,
  notifications: true,
  messagePreview: true,
  sendOnEnter: true,
  incognito: false,
  hideTyping: false,
  messageSound: true,
  ringtone: true,
  autoDownload: true,
  autoUpdate: true,
  sidebarCollapsed: false,
  camera: { resolution: '1080p', fps: 30 },
  audio: { noiseSuppression: true, echoCancellation: true, autoGainControl: true, hifi: false },
  devices: { microphone: null, camera: null, speaker: null },
});

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Lays the stored values over the defaults at the top level only: a stored group replaces the
 * default group whole. Stored keys that are not settings are carried along (a newer build may
 * have written them), but never over an action.
 */
function mergeStored(stored: unknown, current: SettingsState): SettingsState {
  if (!isRecord(stored)) return current;
  const merged: Record<string, unknown> = { ...current };
  for (const [key, value] of Object.entries(stored)) {
    if (typeof merged[key] === 'function') continue;
    merged[key] = value;
  }
  // Entries written before the custom address had its own key hold it only inside the mode.
  const dns = merged.dns as DnsMode | undefined;
  if (!('dnsCustomUrl' in stored) && dns?.mode === 'custom') merged.dnsCustomUrl = dns.url;
  return merged as unknown as SettingsState;
}

function valuesOnly(state: SettingsState): Record<string, unknown> {
  return Object.fromEntries(
    Object.entries(state).filter(([, value]) => typeof value !== 'function'),
  );
}

/** `storage` is asked once, at creation; the page passes its local storage. */
export function createSettingsStore(storage: () => Storage) {
  return create<SettingsState>()(
    persist(
      (set) => ({
        ...structuredClone(DEFAULT_SETTINGS),
        set: (name, value) => set({ [name]: value } as Partial<SettingsValues>),
        setTheme: (theme) => set({ theme }),
        setDns: (dns) => set(dns.mode === 'custom' ? { dns, dnsCustomUrl: dns.url } : { dns }),
        setNotifications: (notifications) => set({ notifications }),
        setMessagePreview: (messagePreview) => set({ messagePreview }),
        setSendOnEnter: (sendOnEnter) => set({ sendOnEnter }),
      }),
      {
        name: SETTINGS_KEY,
        version: SETTINGS_VERSION,
        storage: createJSONStorage(storage),
        // No older stored form exists: another version logs an error and leaves the defaults.
        merge: mergeStored,
        partialize: valuesOnly,
      },
    ),
  );
}

export const useSettings = createSettingsStore(() => window.localStorage);
