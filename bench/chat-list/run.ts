// The chat list with a thousand chats beside plain DOM rows of the same texts, in Chromium and, given
// the bare WebKitGTK window, in WebKitGTK: the list's first paint after its answer, a scroll from
// top to bottom at a fixed speed, a new message moving a chat to the top, memory and DOM size.
// The two pages take turns, a fresh browser context (Chromium) or window (WebKitGTK) per load,
// after one uncounted load of each. Everything stays on 127.0.0.1. Run it through run.sh.
//
//   npx tsx bench/chat-list/run.ts [--loads 5] [--speed 3000] [--moves 10] [--bare BINARY]
//                                  [--only chromium|webkit] [--column glass|plain]
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import type { CDPSession, Page } from 'playwright-core';
import { launchChromium, loopbackOnly, waitForTestPage } from '../../web/e2e/support/browser';
import { buildTestPage, serveBuiltPage } from '../../web/e2e/support/servePage';
import type {} from './page/main';
import { printTable, type Load } from './report';

const { values: options } = parseArgs({
  options: {
    loads: { type: 'string', default: '5' },
    speed: { type: 'string', default: '3000' },
    moves: { type: 'string', default: '10' },
    bare: { type: 'string' },
    only: { type: 'string' },
    column: { type: 'string', default: 'glass' },
  },
});
const LOADS = Number(options.loads);
const SPEED = Number(options.speed);
const MOVES = Number(options.moves);
if (options.column !== 'glass' && options.column !== 'plain') {
  throw new Error(`--column is glass or plain, not ${options.column}`);
}
const COLUMN = options.column;
const MODES = ['app', 'floor'] as const;
type Mode = (typeof MODES)[number];
/** The bare window's size, so both engines lay the list out alike. */
const VIEWPORT = { width: 1240, height: 820 };

/** The steps of one load, once the page is up: each engine's runner calls them in this order. */
async function measureInPage(page: Page): Promise<Load> {
  const answerMs = await page.evaluate(() => window.keloChatList!.answer());
  await page.waitForTimeout(500);
  const scroll = await page.evaluate((speed) => window.keloChatList!.scroll(speed), SPEED);
  const moves = await page.evaluate((count) => window.keloChatList!.moveToTop(count), MOVES);
  const nodes = await page.evaluate(() => window.keloChatList!.nodes());
  const rowPitch = await page.evaluate(() => window.keloChatList!.rowPitch());
  return { answerMs, scroll, moves, nodes, rowPitch };
}

async function heapAfterGc(cdp: CDPSession): Promise<number> {
  await cdp.send('HeapProfiler.collectGarbage');
  const usage = (await cdp.send('Runtime.getHeapUsage')) as { usedSize: number };
  return usage.usedSize;
}

/** Alternating loads of both pages; the first of each is not counted. */
async function alternate(load: (mode: Mode, round: number) => Promise<Load>) {
  const loads: Record<Mode, Load[]> = { app: [], floor: [] };
  for (let round = 0; round <= LOADS; round += 1) {
    for (const mode of round % 2 === 0 ? MODES : [...MODES].reverse()) {
      const measured = await load(mode, round);
      if (round > 0) loads[mode].push(measured);
    }
  }
  return loads;
}

function progress(engine: string, mode: Mode, round: number, load: Load): void {
  const sorted = [...load.scroll.intervals].sort((a, b) => a - b);
  const p95 = sorted[Math.floor(sorted.length * 0.95)] ?? 0;
  console.log(
    `${engine} ${round === 0 ? 'warm-up' : `load ${round}`} ${mode}: painted ${load.answerMs.toFixed(0)} ms,` +
      ` scroll p95 ${p95.toFixed(1)} ms over ${load.scroll.intervals.length} frames,` +
      ` ${load.nodes} nodes`,
  );
}

async function chromium(url: string) {
  const browser = await launchChromium();
  try {
    return await alternate(async (mode, round) => {
      const context = await browser.newContext({ viewport: VIEWPORT });
      try {
        await loopbackOnly(context);
        const page = await context.newPage();
        const cdp = await context.newCDPSession(page);
        await page.goto(`${url}?mode=${mode}&column=${COLUMN}`);
        await waitForTestPage(page, 'keloChatList');
        const load = await measureInPage(page);
        load.heapBytes = await heapAfterGc(cdp);
        progress('Chromium', mode, round, load);
        return load;
      } finally {
        await context.close();
      }
    });
  } finally {
    await browser.close();
  }
}

/** The WebKitGTK part runs in Python beside the other window benchmarks: one JSON line per load. */
async function webkit(bare: string, dist: string) {
  const child = spawn(
    '/usr/bin/python3',
    [
      resolve(import.meta.dirname, 'webkit.py'),
      ...['--bare', bare, '--dist', dist],
      ...['--loads', String(LOADS), '--speed', String(SPEED), '--moves', String(MOVES)],
      ...['--column', COLUMN],
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const loads: Record<Mode, Load[]> = { app: [], floor: [] };
  const exited = new Promise<number | null>((done) => child.on('exit', done));
  for await (const line of createInterface({ input: child.stdout })) {
    const { mode, round, load } = JSON.parse(line) as { mode: Mode; round: number; load: Load };
    progress('WebKitGTK', mode, round, load);
    if (round > 0) loads[mode].push(load);
  }
  const status = await exited;
  if (status !== 0) throw new Error(`the WebKitGTK part failed (exit ${status})`);
  return loads;
}

async function main(): Promise<void> {
  const dist = await buildTestPage({
    root: resolve(import.meta.dirname, 'page'),
    // No server is reached: the transport answers the list itself.
    apiUrl: 'http://127.0.0.1:9',
  });
  const served = await serveBuiltPage(dist);
  try {
    const tables: [string, Record<Mode, Load[]>][] = [];
    const setting =
      `${LOADS} loads each, scroll at ${SPEED} px/s, ${MOVES} new messages per load,` +
      ` ${COLUMN} column`;
    if (options.only !== 'webkit') {
      tables.push([`Chromium (headless), ${setting}`, await chromium(served.url)]);
    }
    if (options.only !== 'chromium') {
      if (!options.bare) throw new Error('the WebKitGTK part needs --bare kelo-bench-bare-window');
      tables.push([`WebKitGTK (bare window, Xvfb), ${setting}`, await webkit(options.bare, dist)]);
    }
    for (const [title, loads] of tables) printTable(title, loads.app, loads.floor);
  } finally {
    await served.stop();
  }
}

await main();
