import { z } from 'zod';
import { PAGE_SIZE_DEFAULT, PAGE_SIZE_MAX } from '../constants';
import { queryInteger, uuidSchema } from './primitives';

export const idSchema = uuidSchema;

/** Query of a paged list. */
export const cursorQuerySchema = z.object({
  before: uuidSchema.optional(),
  limit: queryInteger(1, PAGE_SIZE_MAX).default(PAGE_SIZE_DEFAULT),
});

/** The server's health report. */
export const healthSchema = z.object({
  status: z.enum(['ok', 'degraded']),
  checks: z.record(z.string(), z.enum(['ok', 'fail'])),
  version: z.string(),
});

export type Health = z.infer<typeof healthSchema>;

/** The page record of any item schema. */
export function paginated<Item extends z.ZodType>(item: Item) {
  return z.object({
    items: z.array(item),
    nextCursor: uuidSchema.nullable(),
  });
}
