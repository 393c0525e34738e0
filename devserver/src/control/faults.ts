import type { ErrorBody } from '../http/errors.js';

/** Which requests a rule applies to: a method (or any) and a path pattern. */
export interface RequestPattern {
  /** An HTTP method, or null for any. */
  method: string | null;
  /** Exact path, where `*` and `{name}` stand for one path segment and `**` for any rest. */
  path: string;
}

export interface PlannedFailure extends RequestPattern {
  status: number;
  /** An error body in the contract's shape; checked when the rule is added. */
  body: ErrorBody | null;
  /** Or a body that is deliberately not an error body (an HTML page from a proxy, say). */
  raw: { contentType: string; text: string } | null;
  /** Cut the connection instead of answering. */
  drop: boolean;
  /** How many matching requests fail; null until cleared. */
  times: number | null;
}

export interface PlannedDelay extends RequestPattern {
  ms: number;
  /** Wait until the control API releases it instead of for `ms`: a test's own pace. */
  held: boolean;
  times: number | null;
  /** Hold the request before it is served, so what it changes (and tells) waits too. */
  beforeServing: boolean;
}

/** A request that waits, under a held delay, until it is released. */
export interface HeldRequest {
  method: string;
  path: string;
}

interface Rule<S> {
  id: number;
  plan: S;
  matcher: RegExp;
  remaining: number | null;
}

/** Failures and delays the control API has planned for coming requests. */
export class FaultPlan {
  private nextId = 1;
  private failures: Rule<PlannedFailure>[] = [];
  private delays: Rule<PlannedDelay>[] = [];
  private held: (HeldRequest & { release: () => void })[] = [];

  addFailure(plan: PlannedFailure): number {
    return this.add(this.failures, plan);
  }

  addDelay(plan: PlannedDelay): number {
    return this.add(this.delays, plan);
  }

  /** The first failure planned for this request, counting it as used. */
  takeFailure(method: string, path: string): PlannedFailure | undefined {
    return this.take(this.failures, method, path);
  }

  /** The delay planned for this request, counting it as used. */
  takeDelay(method: string, path: string): PlannedDelay | undefined {
    return this.take(this.delays, method, path);
  }

  listFailures(): (PlannedFailure & { id: number; remaining: number | null })[] {
    return this.failures.map((rule) => ({ ...rule.plan, id: rule.id, remaining: rule.remaining }));
  }

  listDelays(): (PlannedDelay & { id: number; remaining: number | null })[] {
    return this.delays.map((rule) => ({ ...rule.plan, id: rule.id, remaining: rule.remaining }));
  }

  /** Resolves once `releaseHeld` is called; listed by `listHeld` until then. */
  holdUntilReleased(method: string, path: string): Promise<void> {
    return new Promise((release) => this.held.push({ method, path, release }));
  }

  listHeld(): HeldRequest[] {
    return this.held.map(({ method, path }) => ({ method, path }));
  }

  /** Lets every held request go on; answers how many there were. */
  releaseHeld(): number {
    const released = this.held;
    this.held = [];
    for (const request of released) request.release();
    return released.length;
  }

  clearFailures(): void {
    this.failures = [];
  }

  clearDelays(): void {
    this.delays = [];
  }

  private add<S extends RequestPattern & { times: number | null }>(
    rules: Rule<S>[],
    plan: S,
  ): number {
    const id = this.nextId;
    this.nextId += 1;
    rules.push({ id, plan, matcher: pathMatcher(plan.path), remaining: plan.times });
    return id;
  }

  private take<S extends RequestPattern>(
    rules: Rule<S>[],
    method: string,
    path: string,
  ): S | undefined {
    const index = rules.findIndex(
      (rule) =>
        (rule.plan.method === null || rule.plan.method === method) && rule.matcher.test(path),
    );
    const rule = rules[index];
    if (!rule) return undefined;
    if (rule.remaining !== null) {
      rule.remaining -= 1;
      if (rule.remaining <= 0) rules.splice(index, 1);
    }
    return rule.plan;
  }
}

export function pathMatcher(pattern: string): RegExp {
  const source = pattern
    .split(/(\*\*|\*|\{\w+\})/)
    .map((part) => {
      if (part === '**') return '.*';
      if (part === '*' || /^\{\w+\}$/.test(part)) return '[^/]+';
      return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    })
    .join('');
  return new RegExp(`^${source}$`);
}
