// The figures of one engine's loads, the list beside its floor, and how they are printed.
import type { ScrollRun } from './page/measure';

/** One load of one page, as the engine's runner read it. */
export interface Load {
  answerMs: number;
  scroll: ScrollRun;
  moves: number[];
  nodes: number;
  rowPitch: number;
  /** Chromium: the JS heap after a forced collection, bytes. */
  heapBytes?: number;
  /** WebKitGTK: anonymous memory of the web process, and the RSS of the window's processes, kB. */
  webProcessKiB?: number;
  treeRssKiB?: number;
}

/** The frame budget at 60 Hz. */
export const FRAME_MS = 1000 / 60;

export function median(values: readonly number[]): number {
  return quantile(values, 0.5);
}

/** Linear interpolation between the closest ranks; NaN for no values. */
export function quantile(values: readonly number[], q: number): number {
  if (values.length === 0) return Number.NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  const low = Math.floor(at);
  const high = Math.ceil(at);
  return sorted[low]! + (sorted[high]! - sorted[low]!) * (at - low);
}

interface Figure {
  label: string;
  /** Smaller is better for every figure here; digits to print. */
  digits: number;
  value: (loads: readonly Load[]) => number | null;
}

/**
 * Frame times jitter by a fraction of a millisecond around the 16.7 ms of a frame on time, and
 * WebKit hands them out in whole milliseconds (16 or 17 ms for a frame on time): a frame counts
 * as late past 16.7 ms by more than this. A frame that missed its display refresh takes 33 ms.
 */
export const JITTER_MS = 1;

export const late = (ms: number) => ms > FRAME_MS + JITTER_MS;

const frames = (loads: readonly Load[]) => loads.flatMap((load) => load.scroll.intervals);
const perLoad = (loads: readonly Load[], pick: (load: Load) => number | undefined) => {
  const values = loads.map(pick).filter((value): value is number => value !== undefined);
  return values.length === 0 ? null : median(values);
};
const MiB = 1024 * 1024;

export const FIGURES: Figure[] = [
  {
    label: 'answer → list painted (ms)',
    digits: 0,
    value: (l) => median(l.map((x) => x.answerMs)),
  },
  { label: 'scroll: frame interval, median (ms)', digits: 1, value: (l) => median(frames(l)) },
  { label: 'scroll: frame interval, p95 (ms)', digits: 1, value: (l) => quantile(frames(l), 0.95) },
  { label: 'scroll: frame interval, max (ms)', digits: 0, value: (l) => Math.max(...frames(l)) },
  {
    label: 'scroll: frames over 16.7 ms, per scroll',
    digits: 1,
    value: (l) => perLoad(l, (x) => x.scroll.intervals.filter(late).length),
  },
  {
    label: 'scroll: frames, per scroll',
    digits: 0,
    value: (l) => perLoad(l, (x) => x.scroll.intervals.length),
  },
  {
    label: 'scroll: long tasks, per scroll',
    digits: 1,
    value: (l) => perLoad(l, (x) => x.scroll.longTasks?.length),
  },
  {
    label: 'scroll: longest task (ms)',
    digits: 0,
    value: (l) =>
      perLoad(l, (x) => (x.scroll.longTasks ? Math.max(0, ...x.scroll.longTasks) : undefined)),
  },
  {
    label: 'new message → chat at the top (ms)',
    digits: 1,
    value: (l) => median(l.flatMap((x) => x.moves)),
  },
  {
    label: 'new message, p95 (ms)',
    digits: 1,
    value: (l) =>
      quantile(
        l.flatMap((x) => x.moves),
        0.95,
      ),
  },
  {
    label: 'JS heap after GC (MiB)',
    digits: 1,
    value: (l) => perLoad(l, (x) => x.heapBytes && x.heapBytes / MiB),
  },
  {
    label: 'web process, anonymous (MiB)',
    digits: 1,
    value: (l) => perLoad(l, (x) => x.webProcessKiB && x.webProcessKiB / 1024),
  },
  {
    label: 'window processes, RSS (MiB)',
    digits: 1,
    value: (l) => perLoad(l, (x) => x.treeRssKiB && x.treeRssKiB / 1024),
  },
  { label: 'DOM nodes', digits: 0, value: (l) => perLoad(l, (x) => x.nodes) },
  { label: 'row pitch (px)', digits: 0, value: (l) => perLoad(l, (x) => x.rowPitch) },
];

const cell = (value: number | null, digits: number) =>
  value === null || Number.isNaN(value) ? '—' : value.toFixed(digits);

/** One engine's table: every figure of the list and of its floor, and their ratio. */
export function printTable(title: string, app: readonly Load[], floor: readonly Load[]): void {
  console.log(`\n${title}`);
  console.log(
    `  ${'figure (medians over the loads)'.padEnd(42)} ${'list'.padStart(9)} ${'floor'.padStart(9)} ${'ratio'.padStart(7)}`,
  );
  for (const figure of FIGURES) {
    const a = figure.value(app);
    const f = figure.value(floor);
    if (a === null && f === null) continue;
    const ratio = a !== null && f !== null && f > 0 ? (a / f).toFixed(2) : '—';
    console.log(
      `  ${figure.label.padEnd(42)} ${cell(a, figure.digits).padStart(9)} ${cell(f, figure.digits).padStart(9)} ${ratio.padStart(7)}`,
    );
  }
  const p95 = quantile(frames(app), 0.95);
  console.log(
    `  [${late(p95) ? 'MISSED' : 'met'}] the list's p95 frame within 16.7 ms` +
      ` (+${JITTER_MS} ms of clock jitter): ${p95.toFixed(1)} ms`,
  );
}
