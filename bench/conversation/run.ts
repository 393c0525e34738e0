// The conversation's list beside plain DOM rows, in Debian's Chromium and, given the bare WebKitGTK
// window, in WebKitGTK: the bench page (page/) is built the way the end-to-end pages are, served
// on 127.0.0.1 for Chromium and handed as a folder to webkit.py; each view loads in a fresh
// context (window) per round, the two alternating. Run it through run.sh:
//
//   npx tsx bench/conversation/run.ts [--rounds 2] [--limit 90] [--bare BINARY]
//                                     [--only chromium|webkit]
// (--limit: seconds a scroll may take before it stops where it got to)
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import type { CDPSession, Page } from 'playwright-core';
import { launchChromium, loopbackOnly } from '../../web/e2e/support/browser';
import { buildTestPage, serveBuiltPage } from '../../web/e2e/support/servePage';
import type { ScrollFigures } from './page/measure';

const { values: options } = parseArgs({
  options: {
    rounds: { type: 'string', default: '2' },
    limit: { type: 'string', default: '90' },
    bare: { type: 'string' },
    only: { type: 'string' },
  },
});
const ROUNDS = Number(options.rounds);
const LIMIT_MS = Number(options.limit) * 1000;
/** The real view, its floors: the same view drawn flat, and plain DOM rows of the same texts. */
const VIEWS = ['conversation', 'flat', 'plain'] as const;
type View = (typeof VIEWS)[number];
/** The bare window's size, so both engines lay the list out alike. */
const VIEWPORT = { width: 1240, height: 820 };

/** One load of one view, as the engine's runner read it. */
interface Round {
  firstPaintMs: number;
  scroll: ScrollFigures;
  newMessageMs: number;
  domNodes: number;
  /** Chromium: the JS heap after a forced collection, bytes. */
  heapBytes?: number;
  /** WebKitGTK: anonymous memory of the web process, and the RSS of the window's processes, kB. */
  webProcessKiB?: number;
  treeRssKiB?: number;
}

const median = (values: number[]) => quantile(values, 0.5);
function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
}

/** The steps of one load, once the page is up: webkit.py calls them in the same order. */
async function measureInPage(page: Page): Promise<Round> {
  await page.waitForFunction(() => window.keloBench !== undefined);
  const firstPaintMs = await page.evaluate(() => window.keloBench!.firstPaint());
  const scroll = await page.evaluate((limit) => window.keloBench!.scroll(limit), LIMIT_MS);
  const newMessageMs = await page.evaluate(() => window.keloBench!.newMessage());
  const domNodes = await page.evaluate(() => window.keloBench!.domNodes());
  return { firstPaintMs, scroll, newMessageMs, domNodes };
}

async function heapAfterGc(cdp: CDPSession): Promise<number> {
  await cdp.send('HeapProfiler.collectGarbage');
  const usage = (await cdp.send('Runtime.getHeapUsage')) as { usedSize: number };
  return usage.usedSize;
}

function progress(engine: string, view: View, round: number, load: Round): void {
  console.log(
    `${engine} round ${round + 1} ${view}: painted ${load.firstPaintMs.toFixed(0)} ms,` +
      ` scroll ${load.scroll.totalMs.toFixed(0)} ms over ${load.scroll.frames.length} frames` +
      ` (${load.scroll.loaded} loaded), ${load.domNodes} nodes`,
  );
}

async function chromium(url: string) {
  const browser = await launchChromium();
  const rounds: Record<View, Round[]> = { conversation: [], flat: [], plain: [] };
  try {
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const view of VIEWS) {
        const context = await browser.newContext({ viewport: VIEWPORT });
        try {
          await loopbackOnly(context);
          const page = await context.newPage();
          const cdp = await context.newCDPSession(page);
          await page.goto(`${url}?view=${view}`);
          const load = await measureInPage(page);
          load.heapBytes = await heapAfterGc(cdp);
          progress('Chromium', view, round, load);
          rounds[view].push(load);
        } finally {
          await context.close();
        }
      }
    }
  } finally {
    await browser.close();
  }
  return rounds;
}

/** The WebKitGTK part runs in Python beside the other window benchmarks: one JSON line per load. */
async function webkit(bare: string, dist: string) {
  const child = spawn(
    '/usr/bin/python3',
    [
      resolve(import.meta.dirname, 'webkit.py'),
      ...['--bare', bare, '--dist', dist],
      ...['--rounds', String(ROUNDS), '--limit', String(LIMIT_MS), '--views', VIEWS.join(',')],
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const rounds: Record<View, Round[]> = { conversation: [], flat: [], plain: [] };
  const exited = new Promise<number | null>((done) => child.on('exit', done));
  for await (const line of createInterface({ input: child.stdout })) {
    const { view, round, load } = JSON.parse(line) as { view: View; round: number; load: Round };
    progress('WebKitGTK', view, round, load);
    rounds[view].push(load);
  }
  const status = await exited;
  if (status !== 0) throw new Error(`the WebKitGTK part failed (exit ${status})`);
  return rounds;
}

function report(title: string, rounds: Record<View, Round[]>): void {
  const figure = (pick: (round: Round) => number | undefined) =>
    VIEWS.map((view) => {
      const values = rounds[view].map(pick).filter((value) => value !== undefined);
      return values.length === 0 ? NaN : median(values);
    });
  const frames = (view: View) => rounds[view].flatMap((round) => round.scroll.frames);
  const MiB = 2 ** 20;
  const rows: [string, number[]][] = [
    ['first page painted, ms', figure((r) => r.firstPaintMs)],
    ['scroll to the oldest, total ms', figure((r) => r.scroll.totalMs)],
    ['  frame interval median, ms', VIEWS.map((view) => median(frames(view)))],
    ['  frame interval p95, ms', VIEWS.map((view) => quantile(frames(view), 0.95))],
    ['  frame interval max, ms', VIEWS.map((view) => Math.max(...frames(view)))],
    ['  long tasks (count)', figure((r) => r.scroll.longTasks ?? undefined)],
    ['  long tasks (total ms)', figure((r) => r.scroll.longTaskMs ?? undefined)],
    ['  largest position jump, px', figure((r) => r.scroll.largestJumpPx)],
    ['  messages loaded at the end', figure((r) => r.scroll.loaded)],
    ['new message painted, ms', figure((r) => r.newMessageMs)],
    ['JS heap after GC, MiB', figure((r) => r.heapBytes && r.heapBytes / MiB)],
    ['web process, anonymous, MiB', figure((r) => r.webProcessKiB && r.webProcessKiB / 1024)],
    ['window processes, RSS, MiB', figure((r) => r.treeRssKiB && r.treeRssKiB / 1024)],
    ['DOM nodes', figure((r) => r.domNodes)],
  ];
  console.log(`\n${title}`);
  for (const view of VIEWS) {
    const reached = rounds[view].filter((round) => round.scroll.reachedOldest).length;
    console.log(`  ${view}: reached the oldest message in ${reached} of ${ROUNDS} rounds`);
  }
  // The shadow-free view stands after the first ratio, so the table's first three columns stay.
  console.log(
    `${''.padEnd(34)}${'Conversation'.padStart(14)}${'plain rows'.padStart(14)}  ratio` +
      `${'shadow-free'.padStart(14)}  ratio`,
  );
  const ratio = (mine: number, floor: number) => (floor > 0 ? (mine / floor).toFixed(2) : '–');
  for (const [name, [mine, flat, plain]] of rows) {
    if ([mine, flat, plain].every((value) => Number.isNaN(value))) continue;
    console.log(
      `${name.padEnd(34)}${mine!.toFixed(1).padStart(14)}${plain!.toFixed(1).padStart(14)}` +
        `  ${ratio(mine!, plain!).padEnd(5)}${flat!.toFixed(1).padStart(14)}  ${ratio(mine!, flat!)}`,
    );
  }
}

async function main(): Promise<void> {
  const dist = await buildTestPage({
    root: resolve(import.meta.dirname, 'page'),
    // No server is reached: the transport answers the history itself.
    apiUrl: 'http://127.0.0.1:9',
  });
  const served = await serveBuiltPage(dist);
  try {
    const setting =
      `10,000 messages in pages of 50, ${ROUNDS} rounds (medians; frames of all rounds),` +
      ` a scroll stopped after ${LIMIT_MS / 1000} s, ${VIEWPORT.width} × ${VIEWPORT.height}`;
    const tables: [string, Record<View, Round[]>][] = [];
    if (options.only !== 'webkit') {
      tables.push([`Chromium (headless), ${setting}`, await chromium(served.url)]);
    }
    if (options.only !== 'chromium') {
      if (!options.bare) throw new Error('the WebKitGTK part needs --bare kelo-bench-bare-window');
      tables.push([`WebKitGTK (bare window, Xvfb), ${setting}`, await webkit(options.bare, dist)]);
    }
    for (const [title, rounds] of tables) report(title, rounds);
  } finally {
    await served.stop();
  }
}

await main();
