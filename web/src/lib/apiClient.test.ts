import { meSchema } from '@kelo/shared';
import { describe, expect, it, vi } from 'vitest';
import { FakeTransport, failure, json, text } from '../testing/fakeTransport';
import { ME } from '../testing/fixtures';
import type { HttpResponse } from '../platform';
import { ApiClient, type TokenProvider } from './apiClient';
import { ApiError } from './apiError';
import { humanError } from './humanError';

function clientWith(answer: () => HttpResponse | Error, provider?: TokenProvider) {
  const transport = new FakeTransport().on('GET /v1/thing', answer).on('POST /v1/thing', answer);
  const client = new ApiClient('http://api.test', transport.send, { 'X-Kelo-Client': '0.3.0' });
  if (provider) client.setTokenProvider(provider);
  return { client, transport };
}

function provider(token: string | undefined, refreshed: string | undefined) {
  return {
    getAccessToken: vi.fn(() => Promise.resolve(token)),
    onUnauthorized: vi.fn(() => Promise.resolve(refreshed)),
  };
}

async function caught(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (failure) {
    return failure;
  }
  throw new Error('expected a failure');
}

describe('failure mapping', () => {
  it.each([
    {
      name: 'an error body',
      answer: failure(400, 'validation_failed', 'phone is wrong', { details: { field: 'phone' } }),
      expected: { status: 400, code: 'validation_failed', message: 'phone is wrong' },
      details: { field: 'phone' },
    },
    {
      name: 'retry-after seconds',
      answer: failure(429, 'rate_limited', 'slow down', { retryAfterSec: 30 }),
      expected: { status: 429, code: 'rate_limited', retryAfterSec: 30 },
    },
    {
      name: 'a 502 with an HTML page',
      answer: text(502, '<html><body>Bad Gateway</body></html>'),
      expected: { status: 502, code: 'internal', message: 'HTTP 502' },
    },
    {
      name: 'a 404 with plain text',
      answer: text(404, 'Not Found'),
      expected: { status: 404, code: 'bad_request', message: 'HTTP 404' },
    },
    {
      name: 'an error body with a code the contract does not know',
      answer: failure(500, 'exploded'),
      expected: { status: 500, code: 'internal', message: 'HTTP 500' },
    },
    {
      name: 'an empty 403',
      answer: text(403, ''),
      expected: { status: 403, code: 'bad_request', message: 'HTTP 403' },
    },
  ])('$name', async ({ answer, expected, details }) => {
    const { client } = clientWith(() => answer);
    const error = await caught(client.request('GET', '/v1/thing'));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject(expected);
    if (details) expect((error as ApiError).details).toEqual(details);
  });

  it.each([
    { name: 'a host failure text', thrown: 'timeout connecting to 10.0.0.1:443' },
    { name: 'a browser error', thrown: new TypeError('Failed to fetch') },
  ])('$name becomes a network failure', async ({ thrown }) => {
    // The desktop host rejects with plain texts, the browser with errors.
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    const client = new ApiClient('http://api.test', () => Promise.reject(thrown), {});
    const error = await caught(client.request('GET', '/v1/thing'));
    expect(error).toMatchObject({ status: 0, code: 'network', message: String(thrown) });
    expect((error as ApiError).isNetwork).toBe(true);
    expect(humanError(error)).toBe('Нет соединения с сервером');
  });
});

describe('request building', () => {
  it('sends method, URL with query, headers, body and time-out', async () => {
    const { client, transport } = clientWith(() => json(200, {}), provider('tok', 'fresh'));
    await client.request('POST', '/v1/thing', {
      body: { a: 1 },
      query: { q: 'two words', limit: 20, before: undefined },
    });
    expect(transport.requests).toEqual([
      {
        method: 'POST',
        url: 'http://api.test/v1/thing?q=two+words&limit=20',
        headers: {
          'X-Kelo-Client': '0.3.0',
          Accept: 'application/json',
          'Content-Type': 'application/json',
          Authorization: 'Bearer tok',
        },
        body: '{"a":1}',
        timeoutMs: 20000,
      },
    ]);
  });

  it.each([
    { name: 'an unauthenticated call', auth: false, token: 'tok' },
    { name: 'a call without a token', auth: true, token: undefined },
  ])('$name goes out without Authorization and without body', async ({ auth, token }) => {
    const tokens = provider(token, 'fresh');
    const { client, transport } = clientWith(() => json(200, {}), tokens);
    await client.request('GET', '/v1/thing', { auth });
    expect(transport.requests[0]?.headers).toEqual({
      'X-Kelo-Client': '0.3.0',
      Accept: 'application/json',
    });
    expect(transport.requests[0]).not.toHaveProperty('body');
    expect(tokens.getAccessToken).toHaveBeenCalledTimes(auth ? 1 : 0);
  });
});

describe('answers', () => {
  it('a valid answer comes back validated', async () => {
    const { client } = clientWith(() => json(200, { ...ME, extra: 'dropped' }));
    await expect(client.request('GET', '/v1/thing', { schema: meSchema })).resolves.toEqual(ME);
  });

  it.each([
    { name: 'an answer that breaks the schema', answer: json(200, { id: 'nope' }) },
    { name: 'an empty 200', answer: text(200, '') },
    { name: 'a 204', answer: text(204, '') },
    { name: 'a body that is not JSON', answer: text(200, 'hello') },
  ])('with a declared schema, $name fails as a check, not as ApiError', async ({ answer }) => {
    const { client } = clientWith(() => answer);
    const error = await caught(client.request('GET', '/v1/thing', { schema: meSchema }));
    expect(error).not.toBeInstanceOf(ApiError);
    expect(humanError(error)).toBe('Что-то пошло не так');
  });

  it.each([
    { name: 'a 204', answer: text(204, ''), value: undefined },
    { name: 'an empty 200', answer: text(200, ''), value: undefined },
    { name: 'a body that is not JSON', answer: text(200, 'hello'), value: undefined },
    { name: 'JSON', answer: json(201, { any: ['thing'] }), value: { any: ['thing'] } },
  ])('without a schema, $name gives the parsed JSON or nothing', async ({ answer, value }) => {
    const { client } = clientWith(() => answer);
    await expect(client.request('GET', '/v1/thing')).resolves.toEqual(value);
  });
});

describe('the one repeat after 401', () => {
  it.each([
    {
      name: 'unauthorized on an authenticated call',
      status: 401,
      code: 'unauthorized',
      auth: true,
      repeats: true,
    },
    { name: 'another 401 code', status: 401, code: 'session_revoked', auth: true, repeats: false },
    {
      name: 'an unauthenticated call',
      status: 401,
      code: 'unauthorized',
      auth: false,
      repeats: false,
    },
    { name: 'a 403 unauthorized', status: 403, code: 'unauthorized', auth: true, repeats: false },
  ])('$name: repeated $repeats', async ({ status, code, auth, repeats }) => {
    let answered = 0;
    const tokens = provider('old', 'fresh');
    const { client, transport } = clientWith(
      () => (answered++ === 0 ? failure(status, code) : json(200, { ok: true })),
      tokens,
    );
    const outcome = client.request('GET', '/v1/thing', { auth });
    if (repeats) await expect(outcome).resolves.toEqual({ ok: true });
    else await expect(outcome).rejects.toMatchObject({ status, code });
    expect(transport.requests).toHaveLength(repeats ? 2 : 1);
    expect(tokens.onUnauthorized).toHaveBeenCalledTimes(repeats ? 1 : 0);
  });

  it('a refresh that yields no token throws the original failure', async () => {
    const { client, transport } = clientWith(
      () => failure(401, 'unauthorized', 'expired'),
      provider('old', undefined),
    );
    await expect(client.request('GET', '/v1/thing')).rejects.toMatchObject({ message: 'expired' });
    expect(transport.requests).toHaveLength(1);
  });

  it('a refresh that fails throws its own failure', async () => {
    const tokens = provider('old', 'fresh');
    tokens.onUnauthorized.mockRejectedValue(ApiError.network('offline'));
    const { client } = clientWith(() => failure(401, 'unauthorized'), tokens);
    await expect(client.request('GET', '/v1/thing')).rejects.toMatchObject({ code: 'network' });
  });

  it('without a token provider nothing is repeated', async () => {
    const { client, transport } = clientWith(() => failure(401, 'unauthorized'));
    await expect(client.request('GET', '/v1/thing')).rejects.toMatchObject({ status: 401 });
    expect(transport.requests).toHaveLength(1);
  });
});
