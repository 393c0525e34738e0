// `scripts/run.sh --browser` as a person runs it: stopped the way a terminal or a service manager
// stops it, it leaves nothing listening on its ports, so the next run never meets an old server;
// a port already taken is refused before anything starts.
import { spawn } from 'node:child_process';
import { connect, createServer, type Server } from 'node:net';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { scaledMs } from '../../../scripts/test-scale.mjs';

const REPO_DIR = resolve(import.meta.dirname, '../../..');
// Set-up, the devserver and Vite's dev server start in turn; a busy machine takes its time.
const UP_TIMEOUT_MS = scaledMs(180_000);

async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as { port: number };
  await new Promise((done) => server.close(done));
  return port;
}

function listening(port: number): Promise<boolean> {
  return new Promise((answer) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      answer(true);
    });
    socket.once('error', () => answer(false));
  });
}

interface Run {
  stop(signal: NodeJS.Signals): void;
  exited: Promise<number | null>;
  output(): string;
}

function runScript(apiPort: number, webPort: number): Run {
  const child = spawn('bash', ['scripts/run.sh', '--browser'], {
    cwd: REPO_DIR,
    env: { ...process.env, KELO_DEVSERVER_PORT: String(apiPort), KELO_WEB_PORT: String(webPort) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
  child.stderr.on('data', (chunk: Buffer) => (output += chunk.toString()));
  const exited = new Promise<number | null>((done) => child.once('exit', (code) => done(code)));
  running.push(child);
  return { stop: (signal) => child.kill(signal), exited, output: () => output };
}

async function until(check: () => Promise<boolean>, what: string, run: Run): Promise<void> {
  const end = Date.now() + UP_TIMEOUT_MS;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`${what} did not happen; run.sh said:\n${run.output()}`);
    await new Promise((done) => setTimeout(done, 200));
  }
}

const running: ReturnType<typeof spawn>[] = [];
let occupied: Server | null = null;

afterEach(async () => {
  for (const child of running.splice(0)) {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  }
  if (occupied) await new Promise((done) => occupied?.close(done));
  occupied = null;
});

describe('scripts/run.sh', () => {
  it.each(['SIGINT', 'SIGTERM'] as const)(
    'stopped with %s, leaves nothing listening on its ports',
    async (signal) => {
      const [apiPort, webPort] = [await freePort(), await freePort()];
      const run = runScript(apiPort, webPort);
      await until(
        async () => (await listening(apiPort)) && (await listening(webPort)),
        'both servers answering',
        run,
      );
      // The script alone gets the signal: what it started must be ended by the script itself.
      run.stop(signal);
      await run.exited;
      expect({ api: await listening(apiPort), web: await listening(webPort) }).toEqual({
        api: false,
        web: false,
      });
    },
    2 * UP_TIMEOUT_MS,
  );

  it(
    'refuses a port something already listens on, and starts nothing',
    async () => {
      const [apiPort, webPort] = [await freePort(), await freePort()];
      const server = createServer();
      occupied = server;
      await new Promise<void>((done) => server.listen(apiPort, '127.0.0.1', done));
      const run = runScript(apiPort, webPort);
      expect(await run.exited).toBe(1);
      expect(run.output()).toContain(`something already listens on 127.0.0.1:${apiPort}`);
      // Neither server said it started. (Whether the web port is taken now says nothing: on a
      // busy machine another program may have been given it meanwhile.)
      expect(run.output()).not.toMatch(/kelo devserver listening|kelo chat: page at/);
    },
    UP_TIMEOUT_MS,
  );
});
