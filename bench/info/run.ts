// The chat info panel of a 500-member group and its media history paged to 300 photos, beside
// plain DOM lists of the same rows, in Debian's Chromium: the time to the complete render and the
// JS heap. The two pages take turns, a fresh browser context per load, after one uncounted load
// of each. Everything stays on 127.0.0.1. Run it through run.sh.
//
//   npx tsx bench/info/run.ts [--loads 10] [--screenshots DIR]
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import type { CDPSession } from 'playwright-core';
import { launchChromium, loopbackOnly, waitForTestPage } from '../../web/e2e/support/browser';
import { servePage } from '../../web/e2e/support/servePage';
import { median, quantile } from '../chat-list/report';
import type {} from './page/main';

const { values: options } = parseArgs({
  options: { loads: { type: 'string', default: '10' }, screenshots: { type: 'string' } },
});
const LOADS = Number(options.loads);
/** A folder for a picture of each page after its warm-up load. */
const SCREENSHOTS = options.screenshots;
const MODES = ['app', 'floor'] as const;
type Mode = (typeof MODES)[number];
const VIEWPORT = { width: 1240, height: 820 };
const MiB = 1024 * 1024;

interface Load {
  membersMs: number;
  panelMs: number;
  panelHeap: number;
  historyMs: number;
  historyHeap: number;
  nodes: number;
}

async function heapAfterGc(cdp: CDPSession): Promise<number> {
  await cdp.send('HeapProfiler.collectGarbage');
  const usage = (await cdp.send('Runtime.getHeapUsage')) as { usedSize: number };
  return usage.usedSize;
}

async function measure(url: string): Promise<Record<Mode, Load[]>> {
  const browser = await launchChromium();
  const loads: Record<Mode, Load[]> = { app: [], floor: [] };
  try {
    for (let round = 0; round <= LOADS; round += 1) {
      for (const mode of round % 2 === 0 ? MODES : [...MODES].reverse()) {
        const context = await browser.newContext({ viewport: VIEWPORT });
        try {
          await loopbackOnly(context);
          const page = await context.newPage();
          const cdp = await context.newCDPSession(page);
          await page.goto(`${url}?mode=${mode}`);
          await waitForTestPage(page, 'keloInfo');
          const panel = await page.evaluate(() => window.keloInfo!.panel());
          const { membersMs, completeMs: panelMs } = panel;
          const panelHeap = await heapAfterGc(cdp);
          const historyMs = await page.evaluate(() => window.keloInfo!.history());
          const historyHeap = await heapAfterGc(cdp);
          const nodes = await page.evaluate(() => window.keloInfo!.nodes());
          const unanswered = await page.evaluate(() => window.keloInfo!.unanswered());
          if (unanswered.length > 0) {
            throw new Error(
              `the ${mode} page asked for what has no answer: ${unanswered.join(', ')}`,
            );
          }
          if (SCREENSHOTS && round === 0) {
            await page.screenshot({
              path: join(SCREENSHOTS, `info-bench-${mode}.png`),
              fullPage: false,
            });
          }
          const load = { membersMs, panelMs, panelHeap, historyMs, historyHeap, nodes };
          console.log(
            `${round === 0 ? 'warm-up' : `load ${round}`} ${mode}: members ${membersMs.toFixed(0)} ms, panel ${panelMs.toFixed(0)} ms,` +
              ` 300 photos ${historyMs.toFixed(0)} ms, heap ${(historyHeap / MiB).toFixed(1)} MiB,` +
              ` ${nodes} nodes`,
          );
          if (round > 0) loads[mode].push(load);
        } finally {
          await context.close();
        }
      }
    }
  } finally {
    await browser.close();
  }
  return loads;
}

function report(loads: Record<Mode, Load[]>): void {
  const of = (pick: (load: Load) => number) => (mode: Mode) => loads[mode].map(pick);
  const rows: [string, number, (mode: Mode) => number][] = [
    ['panel: answers → 500 members, median (ms)', 0, (m) => median(of((l) => l.membersMs)(m))],
    ['panel: answers → 500 members, p95 (ms)', 0, (m) => quantile(of((l) => l.membersMs)(m), 0.95)],
    ['panel: answers → complete, median (ms)', 0, (m) => median(of((l) => l.panelMs)(m))],
    ['panel: answers → complete, p95 (ms)', 0, (m) => quantile(of((l) => l.panelMs)(m), 0.95)],
    ['panel: JS heap after GC (MiB)', 1, (m) => median(of((l) => l.panelHeap / MiB)(m))],
    ['30 → 300 photos, median (ms)', 0, (m) => median(of((l) => l.historyMs)(m))],
    ['30 → 300 photos, p95 (ms)', 0, (m) => quantile(of((l) => l.historyMs)(m), 0.95)],
    ['300 photos: JS heap after GC (MiB)', 1, (m) => median(of((l) => l.historyHeap / MiB)(m))],
    ['300 photos: DOM nodes', 0, (m) => median(of((l) => l.nodes)(m))],
  ];
  console.log(
    `\nChromium (headless), a group of 500 members, 300 photos in pages of 30, ${LOADS} loads each`,
  );
  console.log(
    `  ${'figure'.padEnd(44)} ${'panel'.padStart(9)} ${'floor'.padStart(9)} ${'ratio'.padStart(7)}`,
  );
  for (const [label, digits, value] of rows) {
    const app = value('app');
    const floor = value('floor');
    const ratio = floor > 0 ? (app / floor).toFixed(2) : '—';
    console.log(
      `  ${label.padEnd(44)} ${app.toFixed(digits).padStart(9)} ${floor.toFixed(digits).padStart(9)} ${ratio.padStart(7)}`,
    );
  }
}

async function main(): Promise<void> {
  const served = await servePage({
    root: resolve(import.meta.dirname, 'page'),
    // No server is reached: the transport answers everything itself.
    apiUrl: 'http://127.0.0.1:9',
  });
  try {
    report(await measure(served.url));
  } finally {
    await served.stop();
  }
}

await main();
