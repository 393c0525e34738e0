// The desktop host's bridge, faked in Chromium: an init script injects `__KELO_BRIDGE__` before
// the page runs and, since Chromium will not fetch `ipc://`, wraps `fetch` for that scheme and
// forwards each command through an exposed binding to the Node stand-in of the host.
import type { BrowserContext } from 'playwright-core';
import type { KeloBridge } from '../../src/platform';

/** One command call as it crosses the binding. */
export interface WireCall {
  url: string;
  headers: Record<string, string>;
  text?: string;
  base64?: string;
}

/** The host's answer as it crosses the binding. */
export interface WireAnswer {
  status: number;
  contentType: string;
  text?: string;
  base64?: string;
}

export const HOST_BINDING = '__keloHostCall';

/** Runs in the page, before any of its scripts; it may use nothing from outside itself. */
function installBridge(os: NonNullable<KeloBridge['os']>): void {
  type HostCall = (call: WireCall) => Promise<WireAnswer>;
  const toBase64 = (bytes: Uint8Array) => {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  };
  window.__KELO_BRIDGE__ = { os };
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (!url.startsWith('ipc://')) return pageFetch(input, init);
    const headers = Object.fromEntries(new Headers(init?.headers).entries());
    const body = init?.body;
    const call: WireCall = { url, headers };
    if (typeof body === 'string') call.text = body;
    else if (body instanceof Uint8Array) call.base64 = toBase64(body);
    const host = (window as unknown as Record<string, HostCall>)['__keloHostCall'];
    if (!host) throw new TypeError('Failed to fetch');
    const answer = await host(call);
    const payload =
      answer.base64 === undefined
        ? (answer.text ?? '')
        : Uint8Array.from(atob(answer.base64), (c) => c.charCodeAt(0));
    return new Response(payload, {
      status: answer.status,
      headers: { 'content-type': answer.contentType },
    });
  };
}

export async function injectFakeBridge(
  context: BrowserContext,
  os: NonNullable<KeloBridge['os']>,
): Promise<void> {
  await context.addInitScript(installBridge, os);
}
