// Accounts, chats and REST calls of other users, made straight against the devserver for the
// suites that drive a signed-in page.
import { inject } from 'vitest';
import { waitForOnline, type AppPage } from './appSupport';
import { server, view, WIDE, type ShellSuite } from './shellSupport';

export interface Account {
  id: string;
  token: string;
  refreshToken: string;
}

let phones = 0;

/** A fresh user with a session of its own; the phone numbers never repeat within a file. */
export async function account(username: string, displayName = username): Promise<Account> {
  phones += 1;
  const created = (await server.control('POST', 'users', {
    phone: `+7999555${String(phones).padStart(4, '0')}`,
    username,
    displayName,
    session: true,
  })) as {
    user: { id: string };
    session: { tokens: { accessToken: string; refreshToken: string } };
  };
  const { accessToken, refreshToken } = created.session.tokens;
  return { id: created.user.id, token: accessToken, refreshToken };
}

/** A chat made through the control API; answers its id. */
export async function chat(fields: Record<string, unknown>): Promise<string> {
  return ((await server.control('POST', 'chats', fields)) as { chat: { id: string } }).chat.id;
}

/** A REST call as `who`; a refusal throws with the answer's text. */
export async function rest(
  who: Account,
  method: string,
  path: string,
  body?: unknown,
): Promise<unknown> {
  const response = await fetch(`${inject('apiUrl')}${path}`, {
    method,
    headers: {
      Authorization: `Bearer ${who.token}`,
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
    },
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
  return text === '' ? undefined : (JSON.parse(text) as unknown);
}

/** The page of `who`, signed in with the shell shown and the realtime connection up. */
export async function openSignedIn(
  suite: ShellSuite,
  who: Account,
  viewport: { width: number; height: number } = WIDE,
  settings?: Record<string, unknown>,
): Promise<AppPage> {
  const app = await suite.open({
    refreshToken: who.refreshToken,
    viewport,
    ...(settings ? { settings } : {}),
  });
  await view(app.page, 'shell');
  await waitForOnline(app.page);
  return app;
}
