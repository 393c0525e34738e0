import { describe, expect, it, vi } from 'vitest';
import { connectBridge } from './bridge';
import type { KeloBridge } from './types';

function answering(response: () => Response) {
  const bridge: KeloBridge = {};
  const fetchMock = vi.fn((_url: string, _init: RequestInit) => Promise.resolve(response()));
  return { bridge, client: connectBridge(bridge, fetchMock as unknown as typeof fetch), fetchMock };
}

describe('commands over the bridge', () => {
  it('POSTs the named arguments as JSON to ipc://localhost/<name>', async () => {
    const { client, fetchMock } = answering(() => Response.json(null));
    await client.invoke('plugin:os|hostname', { a: 1 });
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(url).toBe('ipc://localhost/plugin%3Aos%7Chostname');
    expect(init).toMatchObject({ method: 'POST', body: '{"a":1}' });
    expect(init?.headers).toMatchObject({ 'Content-Type': 'application/json', 'x-kelo-call': '1' });
  });

  it.each([
    {
      name: 'a JSON value',
      response: () => Response.json({ status: 200 }),
      outcome: { resolves: { status: 200 } },
    },
    {
      name: 'raw bytes',
      response: () =>
        new Response(new Uint8Array([1, 2]), {
          headers: { 'content-type': 'application/octet-stream' },
        }),
      outcome: { resolves: new Uint8Array([1, 2]) },
    },
    {
      name: 'a failure text',
      response: () => Response.json('socket is closed', { status: 400 }),
      outcome: { rejects: 'socket is closed' },
    },
    {
      name: 'a failure that is not JSON',
      response: () => new Response('refused', { status: 400 }),
      outcome: { rejects: 'refused' },
    },
  ])('an answer with $name', async ({ response, outcome }) => {
    const { client } = answering(response);
    const call = client.invoke('anything');
    if ('resolves' in outcome) await expect(call).resolves.toEqual(outcome.resolves);
    else await expect(call).rejects.toBe(outcome.rejects);
  });

  it('a fetch that fails rejects with its text', async () => {
    const bridge: KeloBridge = {};
    const client = connectBridge(bridge, () => Promise.reject(new TypeError('Failed to fetch')));
    await expect(client.invoke('net_fetch')).rejects.toBe('TypeError: Failed to fetch');
  });
});

describe('channels', () => {
  it('travel as {"__channel": id} and hand on messages in seq order', () => {
    const bridge: KeloBridge = {};
    const client = connectBridge(bridge, fetch);
    const first = client.channel<string>();
    const second = client.channel<string>();
    expect(JSON.parse(JSON.stringify({ onEvent: second }))).toEqual({
      onEvent: { __channel: second.id },
    });
    expect(second.id).not.toBe(first.id);
    const got: string[] = [];
    second.onmessage = (message) => got.push(message);
    bridge.deliver?.(second.id, 2, 'c');
    bridge.deliver?.(second.id, 0, 'a');
    expect(got).toEqual(['a']);
    bridge.deliver?.(second.id, 1, 'b');
    bridge.deliver?.(second.id, 1, 'b again');
    expect(got).toEqual(['a', 'b', 'c']);
    second.close();
    bridge.deliver?.(second.id, 3, 'd');
    expect(got).toEqual(['a', 'b', 'c']);
  });
});
