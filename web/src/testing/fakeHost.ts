// A stand-in for the desktop host behind the page's bridge: it answers `ipc://localhost/<name>`
// fetches from a command table and delivers channel messages through the injected object.
import type { KeloBridge } from '../platform';

export interface HostCall {
  name: string;
  headers: Record<string, string>;
  /** The JSON arguments, or the raw bytes of a binary call. */
  args: Record<string, unknown>;
  bytes?: Uint8Array;
}

export class HostFailure {
  constructor(readonly text: string) {}
}

export class RawBytes {
  constructor(readonly bytes: Uint8Array) {}
}

/** A command gives back a JSON value, `RawBytes` or a `HostFailure`. */
type Command = (call: HostCall) => unknown;

export class FakeHost {
  readonly calls: HostCall[] = [];
  readonly bridge: KeloBridge;
  private readonly commands = new Map<string, Command>();

  constructor(os: KeloBridge['os'] = { platform: 'linux', version: '6.1.0' }) {
    this.bridge = { os };
  }

  on(name: string, command: Command): this {
    this.commands.set(name, command);
    return this;
  }

  called(name: string): HostCall[] {
    return this.calls.filter((call) => call.name === name);
  }

  deliver(channelId: number, seq: number, message: unknown): void {
    this.bridge.deliver?.(channelId, seq, message);
  }

  /** The channel id the page passed under an argument key. */
  static channelOf(call: HostCall | undefined, key: string): number {
    const value = call?.args[key] as { __channel?: number } | undefined;
    if (typeof value?.__channel !== 'number') throw new Error(`no channel under ${key}`);
    return value.__channel;
  }

  readonly fetch = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const prefix = 'ipc://localhost/';
    if (!url.startsWith(prefix)) throw new TypeError(`unexpected fetch of ${url}`);
    const name = decodeURIComponent(url.slice(prefix.length));
    const headers = Object.fromEntries(new Headers(init.headers).entries());
    const binary = headers['content-type'] === 'application/octet-stream';
    const body = init.body as string | Uint8Array | undefined;
    const call: HostCall = binary
      ? { name, headers, args: {}, bytes: new Uint8Array(body as Uint8Array) }
      : { name, headers, args: JSON.parse(String(body ?? '{}')) as Record<string, unknown> };
    this.calls.push(call);
    const command = this.commands.get(name);
    if (!command) return failed(`unknown command ${name}`);
    try {
      const answer = await command(call);
      if (answer instanceof HostFailure) return failed(answer.text);
      if (answer instanceof RawBytes) {
        return new Response(answer.bytes as Uint8Array<ArrayBuffer>, {
          status: 200,
          headers: { 'content-type': 'application/octet-stream' },
        });
      }
      return new Response(JSON.stringify(answer ?? null), {
        status: 200,
        headers: { 'content-type': 'application/json' },
      });
    } catch (error) {
      return failed(String(error));
    }
  };
}

function failed(text: string): Response {
  return new Response(JSON.stringify(text), {
    status: 400,
    headers: { 'content-type': 'application/json' },
  });
}
