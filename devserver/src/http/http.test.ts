import { describe, expect, it } from 'vitest';

import { createDevServer } from '../server.js';
import { errorOf, useTestServer } from '../testing/harness.js';
import { MAX_BODY_BYTES } from './body.js';

describe('HTTP handling', () => {
  const t = useTestServer();

  it.each([
    ['reflects the page’s origin', { Origin: 'http://127.0.0.1:5173' }, 'http://127.0.0.1:5173'],
    ['allows any origin without one', {}, '*'],
  ])('answers a CORS preflight: %s', async (_case, headers, allowed) => {
    const response = await fetch(`${t.server.url}/v1/me`, {
      method: 'OPTIONS',
      headers: {
        ...headers,
        'Access-Control-Request-Method': 'PATCH',
        'Access-Control-Request-Headers': 'authorization',
      },
    });
    expect(response.status).toBe(204);
    expect(response.headers.get('access-control-allow-origin')).toBe(allowed);
    expect(response.headers.get('access-control-allow-methods')).toBe(
      'GET, POST, PATCH, PUT, DELETE',
    );
    expect(response.headers.get('access-control-allow-headers')?.split(', ').sort()).toEqual(
      ['Accept', 'Authorization', 'Content-Type', 'X-Kelo-Client'].sort(),
    );
  });

  it('puts the CORS origin on ordinary answers and errors too', async () => {
    const response = await fetch(`${t.server.url}/v1/me`, {
      headers: { Origin: 'http://localhost:5173' },
    });
    expect(response.status).toBe(401);
    expect(response.headers.get('access-control-allow-origin')).toBe('http://localhost:5173');
  });

  it.each([
    [
      'an endpoint still to come',
      'PUT',
      '/v1/push/token',
      /not served by the development server yet/,
    ],
    [
      'an endpoint still to come beside a served one',
      'GET',
      '/v1/users/00000000-0000-0000-0000-000000000000',
      /not served by the development server yet/,
    ],
    ['an unknown path', 'GET', '/v1/no-such-thing', /^no endpoint GET \/v1\/no-such-thing$/],
  ])('answers 404 not_found for %s', async (_case, method, path, message) => {
    const answer = await t.request(method, path);
    expect(errorOf(answer)).toMatchObject({ status: 404, code: 'not_found' });
    expect((answer.body as { error: { message: string } }).error.message).toMatch(message);
  });

  it('answers 405 with the allowed methods for a served path and another method', async () => {
    const answer = await t.request('PUT', '/v1/auth/refresh');
    expect(errorOf(answer)).toMatchObject({ status: 405, code: 'bad_request' });
    expect(answer.headers.get('allow')).toBe('POST');
  });

  it.each([
    ['is not JSON', '{"phone":', 400, 'bad_request'],
    ['is missing', undefined, 400, 'validation_failed'],
    ['is too large', JSON.stringify({ pad: 'x'.repeat(MAX_BODY_BYTES) }), 413, 'payload_too_large'],
  ])('refuses a body that %s', async (_case, rawBody, status, code) => {
    const answer = await t.request('POST', '/v1/auth/otp/request', {
      ...(rawBody === undefined ? {} : { rawBody }),
      headers: { 'Content-Type': 'application/json' },
    });
    expect(errorOf(answer)).toMatchObject({ status, code });
  });

  it('checks authentication before the body', async () => {
    const answer = await t.request('PATCH', '/v1/me', { rawBody: 'not json' });
    expect(errorOf(answer).code).toBe('unauthorized');
  });

  it.each([
    ['an answer that breaks its own schema', { displayName: 42 }, /^answer broke its schema$/],
    ['a handler that throws', { createdAt: Number.NaN }, /^handler threw: RangeError/],
  ])('answers 500 internal for %s, and records the bug', async (_case, corruption, message) => {
    const { tokens, user } = await t.signIn('+79991234567');
    Object.assign(t.server.state.users.get(user.id) ?? {}, corruption);

    const answer = await t.request('GET', '/v1/me', { token: tokens.accessToken });
    expect(errorOf(answer)).toMatchObject({ status: 500, code: 'internal' });
    const bugs = t.server.bugs.take();
    expect(bugs).toHaveLength(1);
    expect(bugs[0]?.where).toBe('GET /v1/me');
    expect(bugs[0]?.message).toMatch(message);
  });
});

describe('listening address', () => {
  it.each(['0.0.0.0', '192.168.1.10', '::'])('refuses to bind %s', async (host) => {
    await expect(
      createDevServer({ port: 0, host, control: false, log: () => undefined }),
    ).rejects.toThrow(/loopback/);
  });
});
