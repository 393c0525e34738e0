import type { AppConfig, OtpChannelsResponse } from '@kelo/shared';

/** What a fresh server publishes: no update, no banner, registration open. */
export function defaultAppConfig(baseUrl: string): AppConfig {
  return {
    latestVersion: null,
    minVersion: null,
    releaseNotes: null,
    announcement: null,
    registrationOpen: true,
    downloads: {
      'macos-arm64': `${baseUrl}/downloads/macos-arm64`,
      'macos-x64': `${baseUrl}/downloads/macos-x64`,
      windows: `${baseUrl}/downloads/windows`,
      android: `${baseUrl}/downloads/android`,
    },
  };
}

/** Both channels are offered; whichever is asked for, the code goes to the console log. */
export function defaultOtpChannels(): OtpChannelsResponse {
  return { telegram: true, sms: true };
}
