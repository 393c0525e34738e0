import { parseArgs } from 'node:util';

import { ManualClock } from './clock.js';
import { createDevServer } from './server.js';

const USAGE = `usage: tsx src/main.ts [--port N] [--host ADDRESS] [--control] [--manual-clock]
  --port N         port to listen on (default 8787; 0 = any free port)
  --host ADDRESS   loopback address to bind (default 127.0.0.1)
  --control        serve the test-only control API under /__control/
  --manual-clock   time stands still until moved through POST /__control/clock`;

async function main(): Promise<void> {
  const { values } = parseArgs({
    options: {
      port: { type: 'string', default: '8787' },
      host: { type: 'string', default: '127.0.0.1' },
      control: { type: 'boolean', default: false },
      'manual-clock': { type: 'boolean', default: false },
      help: { type: 'boolean', default: false },
    },
  });
  if (values.help) {
    console.log(USAGE);
    return;
  }
  const port = Number(values.port);
  if (!Number.isInteger(port) || port < 0 || port > 65535)
    throw new Error(`bad --port: ${values.port}`);

  const server = await createDevServer({
    port,
    host: values.host,
    control: values.control,
    ...(values['manual-clock'] ? { clock: new ManualClock() } : {}),
  });
  const extras = [
    values.control && 'control API on',
    values['manual-clock'] && 'manual clock',
  ].filter(Boolean);
  console.log(
    `kelo devserver listening on ${server.url}${extras.length > 0 ? ` (${extras.join(', ')})` : ''}`,
  );

  const stop = (): void => {
    void server.close().then(() => process.exit(0));
  };
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
}

main().catch((error: unknown) => {
  console.error(`kelo devserver: ${error instanceof Error ? error.message : String(error)}`);
  console.error(USAGE);
  process.exit(1);
});
