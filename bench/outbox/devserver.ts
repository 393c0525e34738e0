// The devserver in its own process on a free loopback port, with its control API, so the
// server's work does not share the measured event loop.
import { spawn, type ChildProcess } from 'node:child_process';
import { join, resolve } from 'node:path';

const REPO_DIR = resolve(import.meta.dirname, '../..');

export interface RunningDevserver {
  url: string;
  control(method: string, path: string, body?: unknown): Promise<unknown>;
  stop(): void;
}

export function startDevserver(): Promise<RunningDevserver> {
  const child: ChildProcess = spawn(
    process.execPath,
    [
      join(REPO_DIR, 'node_modules/tsx/dist/cli.mjs'),
      join(REPO_DIR, 'devserver/src/main.ts'),
      '--port',
      '0',
      '--control',
    ],
    { cwd: REPO_DIR, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  return new Promise((done, fail) => {
    let output = '';
    const read = (chunk: Buffer) => {
      output += chunk.toString();
      const url = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output)?.[1];
      if (!url) return;
      done({
        url,
        async control(method, path, body) {
          const response = await fetch(`${url}/__control/${path}`, {
            method,
            headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
            ...(body === undefined ? {} : { body: JSON.stringify(body) }),
          });
          if (!response.ok) throw new Error(`control ${path}: HTTP ${response.status}`);
          const text = await response.text();
          return text === '' ? undefined : (JSON.parse(text) as unknown);
        },
        stop: () => child.kill('SIGTERM'),
      });
    };
    child.stdout?.on('data', read);
    child.stderr?.on('data', read);
    child.once('exit', (code) => fail(new Error(`devserver exited with ${code}:\n${output}`)));
  });
}
