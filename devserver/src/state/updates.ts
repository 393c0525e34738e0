import { readFileSync } from 'node:fs';

import { z } from 'zod';

import { isoTime } from '../clock.js';

const SEMANTIC_VERSION =
  /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$/;

/** The desktop updater's manifest (native/docs/updater.md), as this server serves it. */
export const updateManifestSchema = z.object({
  version: z.string().regex(SEMANTIC_VERSION, 'a semantic version'),
  notes: z.string().nullable().optional(),
  pub_date: z.iso.datetime({ offset: true }).nullable().optional(),
  /** Keyed by "<os>-<arch>-<installer kind>", e.g. "linux-x86_64-nsis". */
  platforms: z.record(
    z.string().min(1),
    z.object({
      url: z.url({ protocol: /^https?$/ }),
      /** The standard Base64 of the installer's minisign signature file. */
      signature: z.string().min(1),
    }),
  ),
});
export type UpdateManifest = z.infer<typeof updateManifestSchema>;

/** A file name the download folder serves: no path, nothing hidden. */
export const downloadFileNameSchema = z.string().regex(/^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/);

const webPackageSchema = z.object({ version: z.string().regex(SEMANTIC_VERSION) });

/** The client's own version, as the page carries it (APP_VERSION comes from this file). */
export const CLIENT_VERSION: string = webPackageSchema.parse(
  JSON.parse(readFileSync(new URL('../../../web/package.json', import.meta.url), 'utf8')),
).version;

/** A development run finds no update: the manifest names the client's own version. */
export function defaultUpdateManifest(nowMs: number): UpdateManifest {
  return { version: CLIENT_VERSION, notes: null, pub_date: isoTime(nowMs), platforms: {} };
}

/** The manifest and the installer files under /download/. */
export class UpdateStore {
  manifest: UpdateManifest;
  readonly files = new Map<string, Uint8Array>();

  constructor(private readonly now: () => number) {
    this.manifest = defaultUpdateManifest(now());
  }

  reset(): void {
    this.manifest = defaultUpdateManifest(this.now());
    this.files.clear();
  }
}
