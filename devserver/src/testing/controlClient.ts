// A client of a running devserver's control API over HTTP, for the page's tests and the benches
// that arrange their accounts, chats and failures on a devserver of their own.
import type { AuthTokens } from '@kelo/shared';

/** An account with a finished profile and a signed-in session. */
export interface ControlAccount {
  userId: string;
  tokens: AuthTokens;
}

export class ControlClient {
  constructor(readonly url: string) {}

  async control(method: string, path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(`${this.url}/__control/${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    if (!response.ok) throw new Error(`control ${path}: HTTP ${response.status}`);
    const text = await response.text();
    return text === '' ? undefined : (JSON.parse(text) as unknown);
  }

  reset(): Promise<unknown> {
    return this.control('POST', 'reset');
  }

  /**
   * Holds the next `times` matching requests (all, without it) until `release`: their answers,
   * or with `beforeServing` the requests themselves, so what they change waits too.
   */
  async hold(rule: {
    method?: string;
    path: string;
    times?: number;
    beforeServing?: boolean;
  }): Promise<void> {
    await this.control('POST', 'delays', { ...rule, held: true });
  }

  /** The requests being held now. */
  async held(): Promise<{ method: string; path: string }[]> {
    return (
      (await this.control('GET', 'delays/held')) as { held: { method: string; path: string }[] }
    ).held;
  }

  /** Holds no more requests, and lets every held one go on. */
  async release(): Promise<void> {
    await this.control('DELETE', 'delays');
    await this.control('POST', 'delays/held/release');
  }

  /** The one-time code the server last sent to `phone`. */
  async lastCode(phone: string): Promise<string> {
    const sent = (await this.control('GET', `otp?phone=${encodeURIComponent(phone)}`)) as {
      code: string;
    };
    return sent.code;
  }

  /** What the server sent that broke its own schema. */
  async bugs(): Promise<unknown[]> {
    return ((await this.control('GET', 'bugs')) as { bugs: unknown[] }).bugs;
  }

  async createAccount(phone: string, username: string): Promise<ControlAccount> {
    const created = (await this.control('POST', 'users', {
      phone,
      username,
      displayName: username,
      session: true,
    })) as { user: { id: string }; session: { tokens: AuthTokens } };
    return { userId: created.user.id, tokens: created.session.tokens };
  }

  async createChat(memberIds: string[]): Promise<string> {
    const created = (await this.control('POST', 'chats', { memberIds })) as {
      chat: { id: string };
    };
    return created.chat.id;
  }

  /** Offers calls, handing out `url` as the media server's address. */
  async enableCalls(url: string): Promise<void> {
    await this.control('PUT', 'calls', { enabled: true, url });
  }
}
