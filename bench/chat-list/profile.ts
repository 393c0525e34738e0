// Where a scroll of the list spends its time in Chromium: one load of the list page, a CPU profile
// and a timeline trace of one scroll, summarised (script by function, the renderer's own work by
// event). Run it inside the loopback-only namespace:
//
//   scripts/netns-run.sh -- npx tsx bench/chat-list/profile.ts [--speed 3000] [--out DIR]
//                                   [--mode app|floor] [--column glass|plain]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { launchChromium, loopbackOnly, waitForTestPage } from '../../web/e2e/support/browser';
import { buildTestPage, serveBuiltPage } from '../../web/e2e/support/servePage';
import type {} from './page/main';

const { values: options } = parseArgs({
  options: {
    speed: { type: 'string', default: '3000' },
    out: { type: 'string', default: '/tmp/kelo-chat-list-profile' },
    mode: { type: 'string', default: 'app' },
    column: { type: 'string', default: 'glass' },
  },
});

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  hitCount?: number;
}
interface CpuProfile {
  nodes: ProfileNode[];
  samples: number[];
  timeDeltas: number[];
}
interface TraceEvent {
  name: string;
  ph: string;
  dur?: number;
  tid: number;
  pid: number;
  args?: { data?: { frame?: string } };
}

function top<T>(entries: Map<T, number>, count: number): [T, number][] {
  return [...entries].sort((a, b) => b[1] - a[1]).slice(0, count);
}

/** Self time (ms) by function, from the samples and their time steps. */
function selfTimes(profile: CpuProfile): Map<string, number> {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const times = new Map<string, number>();
  profile.samples.forEach((id, k) => {
    const frame = byId.get(id)!.callFrame;
    const file = frame.url.split('/').pop() ?? '';
    const name = `${frame.functionName || '(anonymous)'} ${file}:${frame.lineNumber + 1}`;
    times.set(name, (times.get(name) ?? 0) + (profile.timeDeltas[k] ?? 0) / 1000);
  });
  return times;
}

/** Time (ms) by complete event on the renderer's main thread; nested events count in each. */
function eventTimes(events: TraceEvent[]): Map<string, number> {
  const main = events.find((event) => event.name === 'thread_name' && isRendererMain(event));
  const times = new Map<string, number>();
  for (const event of events) {
    if (event.ph !== 'X' || !main || event.tid !== main.tid || event.pid !== main.pid) continue;
    times.set(event.name, (times.get(event.name) ?? 0) + (event.dur ?? 0) / 1000);
  }
  return times;
}

function isRendererMain(event: TraceEvent): boolean {
  return (event.args as { name?: string } | undefined)?.name === 'CrRendererMain';
}

async function main(): Promise<void> {
  const dist = await buildTestPage({
    root: resolve(import.meta.dirname, 'page'),
    apiUrl: 'http://127.0.0.1:9',
  });
  const served = await serveBuiltPage(dist);
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1240, height: 820 } });
    await loopbackOnly(context);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await page.goto(`${served.url}?mode=${options.mode}&column=${options.column}`);
    await waitForTestPage(page, 'keloChatList');
    await page.evaluate(() => window.keloChatList!.answer());
    await page.waitForTimeout(500);
    // A first scroll warms the code up; the second is the one recorded.
    await page.evaluate((speed) => window.keloChatList!.scroll(speed), Number(options.speed));
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await browser.startTracing(page, {
      categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'blink'],
    });
    await cdp.send('Profiler.start');
    const run = await page.evaluate(
      (speed) => window.keloChatList!.scroll(speed),
      Number(options.speed),
    );
    const { profile } = (await cdp.send('Profiler.stop')) as { profile: CpuProfile };
    const trace = JSON.parse((await browser.stopTracing()).toString()) as {
      traceEvents: TraceEvent[];
    };
    mkdirSync(options.out, { recursive: true });
    writeFileSync(join(options.out, 'scroll.cpuprofile'), JSON.stringify(profile));
    writeFileSync(join(options.out, 'scroll-trace.json'), JSON.stringify(trace));

    const sorted = [...run.intervals].sort((a, b) => a - b);
    const at = (q: number) => sorted[Math.floor(sorted.length * q)]?.toFixed(1);
    const total = run.intervals.reduce((sum, ms) => sum + ms, 0);
    console.log(
      `scroll: ${run.intervals.length} frames in ${total.toFixed(0)} ms, median ${at(0.5)}, ` +
        `p95 ${at(0.95)}, max ${sorted.at(-1)?.toFixed(1)} ms; long tasks ${run.longTasks?.length}`,
    );
    console.log('\nself time by function (ms):');
    for (const [name, ms] of top(selfTimes(profile), 40))
      console.log(`${ms.toFixed(1).padStart(9)}  ${name}`);
    console.log('\nmain thread by event (ms, nested events counted in each):');
    for (const [name, ms] of top(eventTimes(trace.traceEvents), 30))
      console.log(`${ms.toFixed(1).padStart(9)}  ${name}`);
    console.log(`\nprofile and trace in ${options.out}`);
  } finally {
    await browser.close();
    await served.stop();
  }
}

await main();
