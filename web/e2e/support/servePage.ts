// A test page built with Vite for this run's devserver and served on 127.0.0.1: each suite's page
// is a folder with an index.html, built with the page's own plugins; the build is thrown away
// when the server stops.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, extname, join, normalize } from 'node:path';
import { build } from 'vite';
import { pagePlugins } from '../../pagePlugins';

export interface ServePageOptions {
  /** The page's folder, holding its index.html. */
  root: string;
  /** The devserver the built page talks to. */
  apiUrl: string;
  /** Any path that names no file gets index.html, so a deep link opens the page. */
  deepLinks?: boolean;
  /** The folder copied as is into the build; by default the page folder's own `public`. */
  publicDir?: string;
}

export interface ServedPage {
  url: string;
  stop(): Promise<void>;
}

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};

const contentTypeOf = (file: string) => CONTENT_TYPES[extname(file)] ?? 'application/octet-stream';

/** Builds the page in `options.root` into a fresh temporary folder and answers that folder. */
export async function buildTestPage(
  options: Pick<ServePageOptions, 'root' | 'apiUrl' | 'publicDir'>,
): Promise<string> {
  const outDir = await mkdtemp(join(tmpdir(), `kelo-e2e-${basename(options.root)}-`));
  try {
    await build({
      configFile: false,
      root: options.root,
      envDir: false,
      logLevel: 'warn',
      mode: 'production',
      plugins: pagePlugins(),
      ...(options.publicDir === undefined ? {} : { publicDir: options.publicDir }),
      // The release build's server setting, pointed at this run's devserver. Vitest runs with
      // NODE_ENV=test, which would otherwise give React's development runtime: the pages run the
      // product's code, as the release build makes it.
      define: {
        'import.meta.env.VITE_KELO_API_URL': JSON.stringify(options.apiUrl),
        'process.env.NODE_ENV': JSON.stringify('production'),
      },
      oxc: { jsx: { development: false } },
      build: { outDir, emptyOutDir: true, minify: false },
    });
  } catch (failure) {
    await rm(outDir, { recursive: true, force: true });
    throw failure;
  }
  return outDir;
}

export async function servePage(options: ServePageOptions): Promise<ServedPage> {
  return serveBuiltPage(await buildTestPage(options), options.deepLinks ?? false);
}

/** Serves a built page's folder on 127.0.0.1; stopping the server removes the folder. */
export async function serveBuiltPage(outDir: string, deepLinks = false): Promise<ServedPage> {
  const index = join(outDir, 'index.html');
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    // `normalize` keeps a path that starts with "/" inside the build folder.
    const file = join(outDir, path.endsWith('/') ? join(path, 'index.html') : path);
    const fallback = deepLinks ? index : undefined;
    const send = (served: string, body: Buffer) => {
      response.writeHead(200, {
        'Content-Type': contentTypeOf(served),
        'Cache-Control': 'no-store',
      });
      response.end(body);
    };
    const notFound = () => {
      response.writeHead(404);
      response.end();
    };
    readFile(file).then(
      (body) => send(file, body),
      () =>
        fallback === undefined
          ? notFound()
          : readFile(fallback).then((body) => send(fallback, body), notFound),
    );
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    async stop() {
      await new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      });
      await rm(outDir, { recursive: true, force: true });
    },
  };
}
