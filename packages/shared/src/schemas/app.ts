import { z } from 'zod';

export const announcementSchema = z.object({
  id: z.string(),
  text: z.string().max(500),
  level: z.enum(['info', 'warning', 'success']),
  link: z.string().max(500).nullable(),
});

export type Announcement = z.infer<typeof announcementSchema>;

export const downloadPlatformSchema = z.enum(['macos-arm64', 'macos-x64', 'windows', 'android']);

export type DownloadPlatform = z.infer<typeof downloadPlatformSchema>;

/** The public application configuration: updates, announcement banner, registration state. */
export const appConfigSchema = z.object({
  latestVersion: z.string().nullable(),
  /** Clients older than this must update before they go on. */
  minVersion: z.string().nullable(),
  releaseNotes: z.string().nullable(),
  announcement: announcementSchema.nullable(),
  registrationOpen: z.boolean(),
  // A record keyed by the enum demands every platform and refuses any other key, so a partial
  // or extended map fails the whole configuration.
  downloads: z.record(downloadPlatformSchema, z.string()),
});

export type AppConfig = z.infer<typeof appConfigSchema>;

export const visitBodySchema = z.object({
  page: z.enum(['site', 'app']),
  ref: z.string().max(512).optional(),
});

/** Reads a version part the way a decimal integer parse does; no leading digits reads as 0. */
function versionPart(part: string | undefined): number {
  if (part === undefined) return 0;
  const value = Number.parseInt(part, 10);
  return Number.isNaN(value) ? 0 : value;
}

/** Orders two dotted version texts: -1, 0 or 1. A missing part counts as 0. */
export function compareVersions(first: string, second: string): -1 | 0 | 1 {
  const firstParts = first.split('.');
  const secondParts = second.split('.');
  const length = Math.max(firstParts.length, secondParts.length);
  for (let index = 0; index < length; index += 1) {
    const a = versionPart(firstParts[index]);
    const b = versionPart(secondParts[index]);
    if (a !== b) return a < b ? -1 : 1;
  }
  return 0;
}
