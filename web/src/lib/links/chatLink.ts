// Links to a public channel or an invitation, in the app's own scheme or as web links.
import type { ChatPreviewRef } from '../../stores/ui';

const CHANNEL_NAME = /^[A-Za-z][A-Za-z0-9_]{3,30}[A-Za-z0-9]$/;
const INVITE_TOKEN = /^[A-Za-z0-9_-]{8,32}$/;

function linkPath(url: URL): string | undefined {
  if (url.protocol === 'kelochat:') return `/${url.host}${url.pathname}`;
  if (url.protocol === 'https:' || url.protocol === 'http:') {
    // The web client lives under /app on the service's site; only that one prefix is removed.
    return url.pathname.startsWith('/app/') ? url.pathname.slice('/app'.length) : url.pathname;
  }
  return undefined;
}

/** The preview a link leads to, or undefined for any other text. Values are kept as written. */
export function parseChatLink(text: string): ChatPreviewRef | undefined {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  const path = linkPath(url);
  if (path === undefined) return undefined;
  const [, kind, value] = path.split('/');
  if (value === undefined) return undefined;
  if (kind === 'c' && CHANNEL_NAME.test(value)) return { kind: 'username', value };
  if (kind === 'join' && INVITE_TOKEN.test(value)) return { kind: 'invite', value };
  return undefined;
}
