import type { z } from 'zod';

import type { IssueSummary } from './bugs.js';

export type Schema<T> = z.ZodType<T>;

/** Issues as they go into an error body's `details`: JSON-safe, without the offending input. */
export function summarizeIssues(error: z.ZodError): IssueSummary[] {
  return error.issues.map((issue) => ({
    path: issue.path.map((key) => (typeof key === 'number' ? key : String(key))),
    code: issue.code,
    message: issue.message,
  }));
}
