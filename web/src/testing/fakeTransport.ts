// A scripted stand-in for the platform's `http`: records every request and answers from a
// route table; an answer may be held back until the test releases it.
import type { HttpRequest, HttpResponse } from '../platform';

export type Answer = HttpResponse | Error | Promise<HttpResponse>;
export type Route = (request: HttpRequest) => Answer;

export function json(status: number, body: unknown): HttpResponse {
  return { status, headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) };
}

export function text(status: number, body: string): HttpResponse {
  return { status, headers: {}, body };
}

export function failure(status: number, code: string, message = code, extra = {}): HttpResponse {
  return json(status, { error: { code, message, ...extra } });
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeTransport {
  readonly requests: HttpRequest[] = [];
  private readonly routes = new Map<string, Route>();

  /** `key` is the method and the URL's path, e.g. "POST /v1/auth/refresh". */
  on(key: string, route: Route): this {
    this.routes.set(key, route);
    return this;
  }

  readonly send = async (request: HttpRequest): Promise<HttpResponse> => {
    this.requests.push(request);
    const key = `${request.method} ${new URL(request.url).pathname}`;
    const route = this.routes.get(key);
    if (!route) return failure(404, 'not_found', `no route ${key}`);
    const answer = route(request);
    if (answer instanceof Error) throw answer;
    return answer;
  };

  to(key: string): HttpRequest[] {
    return this.requests.filter((r) => `${r.method} ${new URL(r.url).pathname}` === key);
  }
}
