// Starts what the end-to-end tests run against: the devserver with its control API, and the
// test page built for that server and served on 127.0.0.1. Everything binds to loopback.
import { spawn, type ChildProcess } from 'node:child_process';
import { readFile, rm, mkdtemp } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { build } from 'vite';

const WEB_DIR = resolve(import.meta.dirname, '../..');
const REPO_DIR = resolve(WEB_DIR, '..');
const DEVSERVER_MAIN = join(REPO_DIR, 'devserver/src/main.ts');
const TSX_CLI = join(REPO_DIR, 'node_modules/tsx/dist/cli.mjs');

export interface Stack {
  apiUrl: string;
  pageUrl: string;
  stop(): Promise<void>;
}

export async function startStack(): Promise<Stack> {
  const devserver = await startDevserver();
  const outDir = await mkdtemp(join(tmpdir(), 'kelo-e2e-page-'));
  let page: Server | undefined;
  try {
    await buildTestPage(devserver.url, outDir);
    page = await serveStatic(outDir);
  } catch (failure) {
    stopProcessGroup(devserver.child);
    await rm(outDir, { recursive: true, force: true });
    throw failure;
  }
  const { port } = page.address() as AddressInfo;
  const served = page;
  return {
    apiUrl: devserver.url,
    pageUrl: `http://127.0.0.1:${port}/`,
    async stop() {
      await new Promise<void>((done) => {
        served.closeAllConnections();
        served.close(() => done());
      });
      stopProcessGroup(devserver.child);
      await rm(outDir, { recursive: true, force: true });
    },
  };
}

function startDevserver(): Promise<{ url: string; child: ChildProcess }> {
  const child = spawn(process.execPath, [TSX_CLI, DEVSERVER_MAIN, '--port', '0', '--control'], {
    cwd: REPO_DIR,
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolveStart, reject) => {
    let output = '';
    const timer = setTimeout(() => {
      stopProcessGroup(child);
      reject(new Error(`devserver did not start:\n${output}`));
    }, 30_000);
    const read = (chunk: Buffer) => {
      output += chunk.toString();
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (match?.[1]) {
        clearTimeout(timer);
        resolveStart({ url: match[1], child });
      }
    };
    child.stdout?.on('data', read);
    child.stderr?.on('data', read);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`devserver exited with ${code}:\n${output}`));
    });
  });
}

function stopProcessGroup(child: ChildProcess): void {
  if (child.pid === undefined || child.exitCode !== null) return;
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    // already gone
  }
}

async function buildTestPage(apiUrl: string, outDir: string): Promise<void> {
  await build({
    configFile: false,
    root: join(WEB_DIR, 'e2e/page'),
    envDir: false,
    logLevel: 'warn',
    mode: 'production',
    // The release build's server setting, pointed at this run's devserver.
    define: { 'import.meta.env.VITE_KELO_API_URL': JSON.stringify(apiUrl) },
    build: { outDir, emptyOutDir: true, minify: false },
  });
}

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

/** Serves the built page; any path that is not a file gets the page itself (deep links). */
async function serveStatic(root: string): Promise<Server> {
  const index = await readFile(join(root, 'index.html'));
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    const file = join(root, path);
    const send = (body: Buffer, type: string) => {
      response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
      response.end(body);
    };
    if (!file.startsWith(root) || path.endsWith('/'))
      return send(index, CONTENT_TYPES['.html'] ?? '');
    readFile(file).then(
      (body) => send(body, CONTENT_TYPES[extname(file)] ?? 'application/octet-stream'),
      () => send(index, CONTENT_TYPES['.html'] ?? ''),
    );
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  return server;
}
