// The call screen under speaker changes in Debian's Chromium: the bench page (page/) is built in
// production mode, served on 127.0.0.1, and loads in a fresh context per participant count and
// round. Run by hand: npx tsx bench/calls/run.ts [rounds=3] [changes=1000]
import { resolve } from 'node:path';
import { launchChromium, loopbackOnly } from '../../web/e2e/support/browser';
import { servePage } from '../../web/e2e/support/servePage';
import type { SpeakerFigures } from './page/main';

const ROUNDS = Number(process.argv[2] ?? 3);
const CHANGES = Number(process.argv[3] ?? 1000);
const COUNTS = [2, 9, 25] as const;

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};

async function main(): Promise<void> {
  const served = await servePage({
    root: resolve(import.meta.dirname, 'page'),
    // No server is reached: the scripted media server and the store stand in for it.
    apiUrl: 'http://127.0.0.1:9',
  });
  const browser = await launchChromium();
  const figures = new Map<number, SpeakerFigures[]>(COUNTS.map((count) => [count, []]));
  try {
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const count of COUNTS) {
        const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
        await loopbackOnly(context);
        const page = await context.newPage();
        await page.goto(served.url);
        await page.waitForFunction(() => window.keloBench !== undefined);
        await page.evaluate(() => window.keloBench!.ready());
        const tiles = await page.evaluate((n) => window.keloBench!.fill(n), count);
        if (tiles !== count) throw new Error(`${tiles} tiles shown for ${count} participants`);
        const measured = await page.evaluate((n) => window.keloBench!.speakers(n), CHANGES);
        figures.get(count)!.push(measured);
        await context.close();
      }
    }
  } finally {
    await browser.close();
    await served.stop();
  }
  report(figures);
}

function report(figures: Map<number, SpeakerFigures[]>): void {
  console.log(
    `Chromium, the full call screen's grid, ${CHANGES} speaker changes per run, ${ROUNDS} rounds` +
      ' (medians, ms per change)',
  );
  console.log(
    `${'participants'.padEnd(14)}${'sync'.padStart(10)}${'sync+commit'.padStart(14)}` +
      `${'store only'.padStart(13)}${'ratio'.padStart(8)}`,
  );
  for (const [count, runs] of figures) {
    const sync = median(runs.map((run) => run.syncMs));
    const total = median(runs.map((run) => run.totalMs));
    const storeOnly = median(runs.map((run) => run.storeOnlyMs));
    console.log(
      `${String(count).padEnd(14)}${sync.toFixed(3).padStart(10)}${total.toFixed(3).padStart(14)}` +
        `${storeOnly.toFixed(3).padStart(13)}${(total / storeOnly).toFixed(2).padStart(8)}`,
    );
  }
}

await main();
