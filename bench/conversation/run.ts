// The conversation's list beside plain DOM rows in Debian's Chromium: the bench page (page/) is
// built in production mode, served on 127.0.0.1, and each view loads in a fresh context per
// round, the two alternating. Run by hand: npx tsx bench/conversation/run.ts [rounds=2] [limit=90]
// (seconds a scroll may take before it stops where it got to)
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build, preview } from 'vite';
import { launchChromium, loopbackOnly } from '../../web/e2e/support/browser';
import { pagePlugins } from '../../web/pagePlugins';
import type { ScrollFigures } from './page/measure';

const ROUNDS = Number(process.argv[2] ?? 2);
const LIMIT_MS = Number(process.argv[3] ?? 90) * 1000;
const VIEWS = ['conversation', 'plain'] as const;
type View = (typeof VIEWS)[number];

interface Round {
  firstPaintMs: number;
  scroll: ScrollFigures;
  newMessageMs: number;
  heapMiB: number;
  domNodes: number;
}

const median = (values: number[]) => quantile(values, 0.5);
function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
}

async function main(): Promise<void> {
  const outDir = await mkdtemp(join(tmpdir(), 'kelo-bench-conversation-'));
  try {
    await build({
      configFile: false,
      root: resolve(import.meta.dirname, 'page'),
      mode: 'production',
      logLevel: 'warn',
      plugins: pagePlugins(),
      build: { outDir, emptyOutDir: true },
    });
    const server = await preview({
      configFile: false,
      root: resolve(import.meta.dirname, 'page'),
      logLevel: 'warn',
      build: { outDir },
      preview: { host: '127.0.0.1', port: 0 },
    });
    const url = server.resolvedUrls?.local[0];
    if (!url) throw new Error('the bench page is not served');
    const browser = await launchChromium();
    const rounds: Record<View, Round[]> = { conversation: [], plain: [] };
    try {
      for (let round = 0; round < ROUNDS; round += 1) {
        for (const view of VIEWS) {
          const context = await browser.newContext({ viewport: { width: 900, height: 800 } });
          await loopbackOnly(context);
          const page = await context.newPage();
          await page.goto(`${url}?view=${view}`);
          const firstPaintMs = await page.evaluate(() => window.keloBench!.firstPaint());
          const scroll = await page.evaluate((limit) => window.keloBench!.scroll(limit), LIMIT_MS);
          const newMessageMs = await page.evaluate(() => window.keloBench!.newMessage());
          const cdp = await context.newCDPSession(page);
          await cdp.send('HeapProfiler.collectGarbage');
          const heap = await cdp.send('Runtime.getHeapUsage');
          const domNodes = await page.evaluate(() => window.keloBench!.domNodes());
          await context.close();
          rounds[view].push({
            firstPaintMs,
            scroll,
            newMessageMs,
            heapMiB: heap.usedSize / 2 ** 20,
            domNodes,
          });
        }
      }
    } finally {
      await browser.close();
      await server.close();
    }
    report(rounds);
  } finally {
    await rm(outDir, { recursive: true, force: true });
  }
}

function report(rounds: Record<View, Round[]>): void {
  const figure = (pick: (round: Round) => number) =>
    VIEWS.map((view) => median(rounds[view].map(pick)));
  const frames = (view: View) => rounds[view].flatMap((round) => round.scroll.frames);
  const rows: [string, number[]][] = [
    ['first page painted, ms', figure((r) => r.firstPaintMs)],
    ['scroll to the oldest, total ms', figure((r) => r.scroll.totalMs)],
    ['  frame interval median, ms', VIEWS.map((view) => median(frames(view)))],
    ['  frame interval p95, ms', VIEWS.map((view) => quantile(frames(view), 0.95))],
    ['  frame interval max, ms', VIEWS.map((view) => Math.max(...frames(view)))],
    ['  long tasks (count)', figure((r) => r.scroll.longTasks)],
    ['  long tasks (total ms)', figure((r) => r.scroll.longTaskMs)],
    ['  largest position jump, px', figure((r) => r.scroll.largestJumpPx)],
    ['  messages loaded at the end', figure((r) => r.scroll.loaded)],
    ['new message painted, ms', figure((r) => r.newMessageMs)],
    ['JS heap after GC, MiB', figure((r) => r.heapMiB)],
    ['DOM nodes', figure((r) => r.domNodes)],
  ];
  console.log(
    `Chromium, 10,000 messages in pages of 50, ${ROUNDS} rounds (medians; frames of all rounds),` +
      ` a scroll stopped after ${LIMIT_MS / 1000} s`,
  );
  for (const view of VIEWS) {
    const reached = rounds[view].filter((round) => round.scroll.reachedOldest).length;
    console.log(`  ${view}: reached the oldest message in ${reached} of ${ROUNDS} rounds`);
  }
  console.log(`${''.padEnd(34)}${'Conversation'.padStart(14)}${'plain rows'.padStart(14)}  ratio`);
  for (const [name, [mine, plain]] of rows) {
    const ratio = plain! > 0 ? (mine! / plain!).toFixed(2) : '–';
    console.log(
      `${name.padEnd(34)}${mine!.toFixed(1).padStart(14)}${plain!.toFixed(1).padStart(14)}  ${ratio}`,
    );
  }
}

await main();
