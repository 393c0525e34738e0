import type { LogSink } from './log.js';

export interface IssueSummary {
  path: (string | number)[];
  code: string;
  message: string;
}

/**
 * A fault of this server itself: an answer or a realtime frame that broke its own contract
 * schema, or a handler that threw. The client never sees the faulty data (it gets a 500, or
 * the frame is not sent); the fault is logged and kept here so a test run can fail on it.
 */
export interface ServerBug {
  where: string;
  message: string;
  issues: IssueSummary[];
  at: string;
}

export class BugLog {
  private readonly entries: ServerBug[] = [];

  constructor(private readonly log: LogSink) {}

  record(where: string, message: string, issues: IssueSummary[] = []): void {
    this.entries.push({ where, message, issues, at: new Date().toISOString() });
    const detail = issues.length > 0 ? ` ${JSON.stringify(issues)}` : '';
    this.log(`[bug] ${where}: ${message}${detail}`);
  }

  list(): readonly ServerBug[] {
    return this.entries;
  }

  /** Hands over the recorded bugs and forgets them (for tests that provoke one on purpose). */
  take(): ServerBug[] {
    return this.entries.splice(0);
  }
}
