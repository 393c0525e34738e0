// The devserver's control API, for arranging what the tests need.
export class Devserver {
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

  async lastCode(phone: string): Promise<string> {
    const sent = (await this.control('GET', `otp?phone=${encodeURIComponent(phone)}`)) as {
      code: string;
    };
    return sent.code;
  }

  async bugs(): Promise<unknown[]> {
    return ((await this.control('GET', 'bugs')) as { bugs: unknown[] }).bugs;
  }
}
