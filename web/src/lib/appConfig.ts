// The server's public client configuration as the page keeps it. The update checks fill this
// module in; for now a pushed configuration is only remembered.
import type { AppConfig } from '@kelo/shared';

let current: AppConfig | null = null;

/** Takes the configuration of an `app.config` event. */
export function applyAppConfig(config: AppConfig): void {
  current = config;
}

export function appConfig(): AppConfig | null {
  return current;
}
