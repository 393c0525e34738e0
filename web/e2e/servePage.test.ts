// The loopback server of a built test page: what it answers for the page, its script, a picture,
// a font, a deep link and a file that is not there, with and without the fallback to the page.
import { mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { servePage, type ServedPage } from './support/servePage';

const API_URL = 'http://127.0.0.1:9/served-page-check';
const HTML = 'text/html; charset=utf-8';
const SCRIPT = 'text/javascript; charset=utf-8';

let root: string;
const served: Record<'withDeepLinks' | 'withoutDeepLinks', ServedPage | undefined> = {
  withDeepLinks: undefined,
  withoutDeepLinks: undefined,
};

const builds = async () =>
  (await readdir(tmpdir())).filter((name) => name.startsWith('kelo-e2e-served-page-'));

beforeAll(async () => {
  // The folder's name names the build folders, which the last test counts.
  root = join(await mkdtemp(join(tmpdir(), 'kelo-served-page-root-')), 'served-page');
  await mkdir(root);
  await writeFile(
    join(root, 'index.html'),
    '<!doctype html><html><body><script type="module" src="./main.ts"></script></body></html>',
  );
  await writeFile(
    join(root, 'main.ts'),
    'document.title = import.meta.env.VITE_KELO_API_URL;\n' +
      'document.body.dataset.build = process.env.NODE_ENV;\n',
  );
  // Files the build copies as they are: a picture and a font.
  await mkdir(join(root, 'public'));
  await writeFile(join(root, 'public', 'logo.svg'), '<svg xmlns="http://www.w3.org/2000/svg"/>');
  await writeFile(join(root, 'public', 'face.woff2'), 'wOF2');
  served.withDeepLinks = await servePage({ root, apiUrl: API_URL, deepLinks: true });
  served.withoutDeepLinks = await servePage({ root, apiUrl: API_URL });
});

afterAll(async () => {
  await served.withDeepLinks?.stop();
  await served.withoutDeepLinks?.stop();
  await rm(join(root, '..'), { recursive: true, force: true });
});

async function get(which: keyof typeof served, path: string) {
  const page = served[which];
  if (!page) throw new Error(`${which} did not start`);
  const response = await fetch(new URL(path, page.url));
  return {
    status: response.status,
    type: response.headers.get('content-type'),
    body: await response.text(),
  };
}

/** The path of the page's built script, as its index.html names it. */
async function scriptPath(which: keyof typeof served): Promise<string> {
  const { body } = await get(which, '/');
  const src = /<script[^>]*src="([^"]+)"/.exec(body)?.[1];
  if (!src) throw new Error(`no script in ${body}`);
  return src;
}

describe('a served test page', () => {
  it.each([
    ['withDeepLinks', '/', 200, HTML],
    ['withDeepLinks', '/chats/0191f3a2/messages', 200, HTML],
    ['withDeepLinks', '/assets/missing.js', 200, HTML],
    ['withoutDeepLinks', '/', 200, HTML],
    ['withoutDeepLinks', '/chats/0191f3a2/messages', 404, null],
    ['withoutDeepLinks', '/assets/missing.js', 404, null],
    ['withoutDeepLinks', '/logo.svg', 200, 'image/svg+xml'],
    ['withoutDeepLinks', '/face.woff2', 200, 'font/woff2'],
  ] as const)('%s answers %s with %i', async (which, path, status, type) => {
    const answer = await get(which, path);
    expect({ status: answer.status, type: answer.type }).toEqual({ status, type });
    if (type === HTML) expect(answer.body).toContain('<script type="module"');
  });

  it.each(['withDeepLinks', 'withoutDeepLinks'] as const)(
    '%s serves the script built for the devserver it was given',
    async (which) => {
      const script = await get(which, await scriptPath(which));
      expect(script.status).toBe(200);
      expect(script.type).toBe(SCRIPT);
      expect(script.body).toContain(API_URL);
    },
  );

  it('builds the page as the release build does, although the tests run with NODE_ENV=test', async () => {
    expect(process.env.NODE_ENV).toBe('test');
    const script = await get('withoutDeepLinks', await scriptPath('withoutDeepLinks'));
    expect(script.body).toMatch(/dataset\.build = "production"/);
  });

  it('stops listening and throws its build away on stop', async () => {
    const page = await servePage({ root, apiUrl: API_URL });
    const before = await builds();
    await page.stop();
    await expect(fetch(page.url)).rejects.toThrow();
    expect((await builds()).length).toBe(before.length - 1);
  });
});
