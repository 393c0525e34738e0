import { describe, expect, it } from 'vitest';
import { z } from 'zod';
import { ID, issuesOf, parsed } from '../testing/fixtures';
import { cursorQuerySchema, healthSchema, paginated } from './common';

describe('cursorQuerySchema', () => {
  it.each([
    ['no limit', {}, 50],
    ['a limit in the query text', { limit: '20' }, 20],
    ['the largest page', { limit: '100' }, 100],
  ])('reads %s', (_, query, limit) => {
    expect(parsed(cursorQuerySchema, query).limit).toBe(limit);
  });

  it.each([
    ['a limit of 0', { limit: '0' }, 'limit'],
    ['a limit above 100', { limit: '101' }, 'limit'],
    ['a fractional limit', { limit: '10.5' }, 'limit'],
    ['a cursor that is no uuid', { before: 'latest' }, 'before'],
  ])('rejects %s', (_, query, path) => {
    expect(issuesOf(cursorQuerySchema, query)).toEqual([expect.stringMatching(`^${path}: `)]);
  });
});

describe('paginated', () => {
  const page = paginated(z.object({ n: z.number() }));

  it.each([
    ['a next cursor', { items: [{ n: 1 }], nextCursor: ID.message }],
    ['the last page', { items: [], nextCursor: null }],
  ])('accepts %s', (_, value) => {
    expect(page.safeParse(value).success).toBe(true);
  });

  it.each([
    ['a missing cursor (it must be present, even as null)', { items: [] }, 'nextCursor'],
    [
      'an item that breaks the item schema',
      { items: [{ n: 'one' }], nextCursor: null },
      'items.0.n',
    ],
  ])('rejects %s', (_, value, path) => {
    expect(issuesOf(page, value)).toEqual([expect.stringMatching(`^${path}: `)]);
  });
});

describe('healthSchema', () => {
  it('rejects a check state other than ok or fail', () => {
    const report = { status: 'degraded', checks: { db: 'ok', cache: 'slow' }, version: '1' };
    expect(issuesOf(healthSchema, report)).toEqual([expect.stringMatching(/^checks\.cache: /)]);
  });
});
