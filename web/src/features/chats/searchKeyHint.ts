// The search field's key hint names the modifier the keyboard has: ⌘ on Apple systems, Ctrl
// elsewhere (the shortcut takes either).
import type { OsName } from '../../platform';

const APPLE_AGENT = /Mac OS X|Macintosh|iPhone|iPad/;

export function searchKeyHint(os: OsName, userAgent: string): string {
  const apple = os === 'macos' || os === 'ios' || (os === 'web' && APPLE_AGENT.test(userAgent));
  return apple ? '⌘K' : 'Ctrl K';
}
