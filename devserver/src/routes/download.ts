import type { DevContext } from '../context.js';
import { notFound } from '../http/errors.js';
import type { BytesAnswer, Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import { updateManifestSchema } from '../state/updates.js';

/** The desktop updater's endpoint and the installers its manifest points at. */
export function downloadRoutes(dev: DevContext): Route[] {
  return [
    defineRoute({
      method: 'GET',
      path: '/download/latest.json',
      auth: false,
      answer: updateManifestSchema,
      handle: () => dev.state.updates.manifest,
    }),
    defineRoute({
      method: 'GET',
      path: '/download/files/{name}',
      auth: false,
      answer: 'bytes',
      handle: ({ params }): BytesAnswer => {
        const name = params.name ?? '';
        const bytes = dev.state.updates.files.get(name);
        if (!bytes) throw notFound(`no download ${name}`);
        return { contentType: 'application/octet-stream', bytes };
      },
    }),
  ];
}
