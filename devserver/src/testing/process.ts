// The devserver in a child process of its own on a free loopback port, with its control API, for
// the page's end-to-end tests and the benches: its work does not share the caller's event loop.
import { spawn, type ChildProcess } from 'node:child_process';
import { resolve } from 'node:path';

const REPO_DIR = resolve(import.meta.dirname, '../../..');
const DEVSERVER_MAIN = resolve(import.meta.dirname, '../main.ts');
const TSX_CLI = resolve(REPO_DIR, 'node_modules/tsx/dist/cli.mjs');
const START_TIMEOUT_MS = 30_000;

export interface DevserverProcess {
  /** The server's base address, `http://127.0.0.1:<port>`. */
  url: string;
  /** Ends the server and everything it started; settles once it is gone. */
  stop(): Promise<void>;
}

export function startDevserverProcess(): Promise<DevserverProcess> {
  // Its own process group: tsx runs the server in a child of its own, and both must end.
  const child = spawn(process.execPath, [TSX_CLI, DEVSERVER_MAIN, '--port', '0', '--control'], {
    cwd: REPO_DIR,
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exited = new Promise<void>((done) => child.once('exit', () => done()));
  return new Promise((started, failed) => {
    let output: string | null = '';
    const timer = setTimeout(() => {
      signalGroup(child);
      failed(new Error(`devserver did not start in ${START_TIMEOUT_MS} ms:\n${output}`));
    }, START_TIMEOUT_MS);
    // The pipes are read to the end so the server never blocks on a full one, but what it writes
    // after the start is not kept.
    const read = (chunk: Buffer) => {
      if (output === null) return;
      output += chunk.toString();
      const url = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output)?.[1];
      if (!url) return;
      output = null;
      clearTimeout(timer);
      started({
        url,
        stop: async () => {
          signalGroup(child);
          await exited;
        },
      });
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.once('error', (error) => {
      clearTimeout(timer);
      failed(error);
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      failed(new Error(`devserver exited with ${code ?? signal}:\n${output ?? ''}`));
    });
  });
}

function signalGroup(child: ChildProcess): void {
  if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    // The group is already gone.
  }
}
