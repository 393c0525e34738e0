import { readFileSync } from 'node:fs';

import { describe, expect, it } from 'vitest';

import { updateManifestSchema } from '../state/updates.js';
import { errorOf, START_MS, useTestServer } from '../testing/harness.js';

const webVersion = (
  JSON.parse(readFileSync(new URL('../../../web/package.json', import.meta.url), 'utf8')) as {
    version: string;
  }
).version;

const newer = (baseUrl: string) => ({
  version: '0.3.1',
  notes: 'Fixes',
  pub_date: '2026-12-15T12:00:00Z',
  platforms: {
    'linux-x86_64-nsis': {
      url: `${baseUrl}/download/files/kelo-setup`,
      signature: 'dW50cnVzdGVkIGNvbW1lbnQ=',
    },
  },
});

describe('desktop update downloads', () => {
  const t = useTestServer();

  it("serves a manifest of the client's own version, so a development run finds no update", async () => {
    const answer = await t.request('GET', '/download/latest.json');
    expect(answer.status).toBe(200);
    expect(updateManifestSchema.parse(answer.body)).toEqual({
      version: webVersion,
      notes: null,
      pub_date: new Date(START_MS).toISOString(),
      platforms: {},
    });
  });

  it('serves the manifest and the exact installer bytes the control API put there', async () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
    const manifest = newer(t.server.url);
    const put = await t.control('PUT', 'update', {
      manifest,
      files: { 'kelo-setup': Buffer.from(bytes).toString('base64') },
    });
    expect(put.body).toEqual({ manifest, files: ['kelo-setup'] });

    expect((await t.request('GET', '/download/latest.json')).body).toEqual(manifest);
    const download = await fetch(`${t.server.url}/download/files/kelo-setup`);
    expect(download.status).toBe(200);
    expect(download.headers.get('content-type')).toBe('application/octet-stream');
    expect(download.headers.get('content-length')).toBe('256');
    expect(new Uint8Array(await download.arrayBuffer())).toEqual(bytes);
  });

  it('goes back to the default manifest and forgets the files on null', async () => {
    await t.control('PUT', 'update', {
      manifest: newer(t.server.url),
      files: { 'kelo-setup': 'AAEC' },
    });
    await t.control('PUT', 'update', { manifest: null });
    expect((await t.request('GET', '/download/latest.json')).body).toMatchObject({
      version: webVersion,
      platforms: {},
    });
    expect(errorOf(await t.request('GET', '/download/files/kelo-setup'))).toMatchObject({
      status: 404,
      code: 'not_found',
    });
  });

  it.each([
    ['a version that is not semantic', { manifest: { version: '0.3', platforms: {} } }],
    [
      'an installer URL that is not http',
      {
        manifest: {
          version: '0.3.1',
          platforms: { 'linux-x86_64-nsis': { url: 'ftp://x/setup', signature: 's' } },
        },
      },
    ],
    ['a file name with a path', { files: { '../setup': 'AAEC' } }],
    ['file bytes that are not Base64', { files: { setup: 'not base64!' } }],
  ])('refuses %s', async (_case, body) => {
    expect(errorOf(await t.control('PUT', 'update', body))).toMatchObject({
      status: 400,
      code: 'validation_failed',
    });
  });

  it('keeps the control route off without --control', async () => {
    await t.stop();
    await t.start({ control: false });
    expect(errorOf(await t.control('PUT', 'update', { manifest: null }))).toMatchObject({
      status: 404,
    });
    expect((await t.request('GET', '/download/latest.json')).status).toBe(200);
  });
});
