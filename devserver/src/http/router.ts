import type { IncomingMessage } from 'node:http';

import type { Schema } from '../schema.js';
import type { Session } from '../state/sessions.js';
import type { UserRecord } from '../state/users.js';

export const HTTP_METHODS = ['GET', 'POST', 'PATCH', 'PUT', 'DELETE'] as const;
export type HttpMethod = (typeof HTTP_METHODS)[number];

export interface AuthContext {
  user: UserRecord;
  session: Session;
}

export interface RequestContext<B, Q, A extends boolean> {
  body: B;
  query: Q;
  /** Path parameters, named as in the route's pattern (`/v1/auth/sessions/{id}` → `id`). */
  params: Readonly<Record<string, string>>;
  auth: A extends true ? AuthContext : null;
  ip: string | null;
  req: IncomingMessage;
}

/**
 * How an answer is sent: checked against its contract schema, as JSON without a contract
 * (the control API's own answers), as 204 with no body (endpoints whose answer is unused), or
 * as raw bytes (the handler returns `BytesAnswer`; downloads), or as a 302 to the address the
 * handler returns (the fake Google's way back).
 */
export type AnswerKind<R> = Schema<R> | 'json' | 'empty' | 'bytes' | 'redirect';

/** What a handler of a `bytes` route returns. */
export interface BytesAnswer {
  contentType: string;
  bytes: Uint8Array;
}

export interface Route<B = unknown, Q = unknown, R = unknown, A extends boolean = boolean> {
  method: HttpMethod;
  path: string;
  auth: A;
  body?: Schema<B>;
  query?: Schema<Q>;
  answer: AnswerKind<R>;
  handle(ctx: RequestContext<B, Q, A>): R | Promise<R>;
}

/** Keeps the handler's types while the router stores every route alike. */
export function defineRoute<B = undefined, Q = undefined, R = void, A extends boolean = false>(
  route: Route<B, Q, R, A>,
): Route {
  return route;
}

type Segment = { literal: string } | { param: string };

interface CompiledRoute {
  route: Route;
  segments: Segment[];
}

export type RouteMatch =
  | { kind: 'found'; route: Route; params: Record<string, string> }
  | { kind: 'wrong-method'; allowed: HttpMethod[] }
  | { kind: 'none' };

export class Router {
  private readonly routes: CompiledRoute[] = [];

  add(...routes: Route[]): this {
    for (const route of routes) this.routes.push({ route, segments: compile(route.path) });
    return this;
  }

  match(method: string, pathname: string): RouteMatch {
    const parts = splitPath(pathname);
    if (parts === null) return { kind: 'none' };
    const allowed: HttpMethod[] = [];
    for (const { route, segments } of this.routes) {
      const params = matchSegments(segments, parts);
      if (params === null) continue;
      if (route.method === method) return { kind: 'found', route, params };
      allowed.push(route.method);
    }
    return allowed.length > 0 ? { kind: 'wrong-method', allowed } : { kind: 'none' };
  }
}

function compile(path: string): Segment[] {
  return path
    .split('/')
    .filter((part) => part !== '')
    .map((part) => {
      const param = /^\{(\w+)\}$/.exec(part);
      return param?.[1] ? { param: param[1] } : { literal: part };
    });
}

/** The path's segments, percent-decoded; null when a segment does not decode. */
function splitPath(pathname: string): string[] | null {
  try {
    return pathname
      .split('/')
      .filter((part) => part !== '')
      .map((part) => decodeURIComponent(part));
  } catch {
    return null;
  }
}

function matchSegments(segments: Segment[], parts: string[]): Record<string, string> | null {
  if (segments.length !== parts.length) return null;
  const params: Record<string, string> = {};
  for (const [index, segment] of segments.entries()) {
    const part = parts[index] ?? '';
    if ('literal' in segment) {
      if (segment.literal !== part) return null;
    } else {
      params[segment.param] = part;
    }
  }
  return params;
}
