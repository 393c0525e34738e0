import type { IncomingMessage, ServerResponse } from 'node:http';

import { apiErrorSchema } from '@kelo/shared';

import type { DevContext } from '../context.js';
import { isoTime } from '../clock.js';
import { summarizeIssues } from '../schema.js';
import { authenticate } from './auth.js';
import { readJsonBody } from './body.js';
import { applyCors } from './cors.js';
import type { ErrorBody } from './errors.js';
import { errorBody, HttpError } from './errors.js';
import type { BytesAnswer, Route, Router } from './router.js';

export type Reply =
  | { kind: 'json'; status: number; body: unknown; headers?: Record<string, string> }
  | { kind: 'empty'; status: number; headers?: Record<string, string> }
  | { kind: 'raw'; status: number; contentType: string; text: string }
  | { kind: 'bytes'; status: number; contentType: string; bytes: Uint8Array }
  | { kind: 'drop' };

export const CONTROL_PREFIX = '/__control/';

export interface PipelineOptions {
  dev: DevContext;
  api: Router;
  /** The control API's routes; null when the server runs without it. */
  control: Router | null;
  /** Whether a path the API does not serve is one of the contract's endpoints still to come. */
  isPending: (method: string, path: string) => boolean;
}

/**
 * One request from arrival to answer: CORS, the control API or a planned failure, routing,
 * authentication, body and query validation, the handler, the answer's schema check, a planned
 * delay, and the request log.
 */
export function createRequestHandler(options: PipelineOptions) {
  const { dev } = options;
  return (req: IncomingMessage, res: ServerResponse): void => {
    const startedAt = performance.now();
    const method = (req.method ?? 'GET').toUpperCase();
    const path = requestUrl(req).pathname;
    applyCors(req, res);

    const respond = async (): Promise<void> => {
      if (method === 'OPTIONS') return writeReply(res, { kind: 'empty', status: 204 });
      if (path === CONTROL_PREFIX.slice(0, -1) || path.startsWith(CONTROL_PREFIX)) {
        // Control calls stay out of the request log: it records what the client did.
        const reply = options.control
          ? await serve(options.control, null, req, method, path, dev)
          : errorReply(
              dev,
              new HttpError(
                404,
                'not_found',
                'the control API is off; start the server with --control',
              ),
            );
        return writeReply(res, reply);
      }

      const delay = dev.faults.takeDelay(method, path);
      const hold = () =>
        delay?.held
          ? dev.faults.holdUntilReleased(method, path)
          : new Promise((resolve) => setTimeout(resolve, delay?.ms ?? 0));
      if (delay?.beforeServing) await hold();
      const failure = dev.faults.takeFailure(method, path);
      const reply: Reply = failure
        ? failure.drop
          ? { kind: 'drop' }
          : failure.raw
            ? { kind: 'raw', status: failure.status, ...failure.raw }
            : { kind: 'json', status: failure.status, body: failure.body }
        : await serve(options.api, options.isPending, req, method, path, dev);
      if (delay && !delay.beforeServing) await hold();
      writeReply(res, reply);
      dev.state.requestLog.add({
        time: isoTime(dev.clock.now()),
        method,
        path,
        status: reply.kind === 'drop' ? 0 : reply.status,
        durationMs: Math.round(performance.now() - startedAt),
      });
    };

    respond().catch((error: unknown) => {
      dev.bugs.record(`${method} ${path}`, `request pipeline failed: ${String(error)}`);
      if (!res.headersSent) writeReply(res, internalReply());
      else res.destroy();
    });
  };
}

async function serve(
  router: Router,
  isPending: PipelineOptions['isPending'] | null,
  req: IncomingMessage,
  method: string,
  path: string,
  dev: DevContext,
): Promise<Reply> {
  const match = router.match(method, path);
  if (match.kind !== 'found' && isPending?.(method, path)) {
    const message = `${method} ${path} is not served by the development server yet`;
    return errorReply(dev, new HttpError(404, 'not_found', message));
  }
  if (match.kind === 'none') {
    return errorReply(dev, new HttpError(404, 'not_found', `no endpoint ${method} ${path}`));
  }
  if (match.kind === 'wrong-method') {
    const allowed = match.allowed.join(', ');
    return errorReply(
      dev,
      new HttpError(405, 'bad_request', `${method} is not served on ${path}; use ${allowed}`),
      { Allow: allowed },
    );
  }
  try {
    return await runRoute(dev, match.route, match.params, req);
  } catch (error) {
    if (error instanceof HttpError) return errorReply(dev, error);
    dev.bugs.record(
      `${method} ${path}`,
      `handler threw: ${error instanceof Error ? (error.stack ?? error.message) : String(error)}`,
    );
    return internalReply();
  }
}

async function runRoute(
  dev: DevContext,
  route: Route,
  params: Record<string, string>,
  req: IncomingMessage,
): Promise<Reply> {
  const auth = route.auth ? authenticate(dev, req) : null;

  let body: unknown = undefined;
  if (route.body) {
    const parsed = route.body.safeParse(await readJsonBody(req));
    if (!parsed.success) throw validationFailed('body', parsed.error);
    body = parsed.data;
  }

  let query: unknown = undefined;
  if (route.query) {
    const parsed = route.query.safeParse(Object.fromEntries(requestUrl(req).searchParams));
    if (!parsed.success) throw validationFailed('query', parsed.error);
    query = parsed.data;
  }

  const result = await route.handle({
    body,
    query,
    params,
    auth,
    ip: req.socket.remoteAddress ?? null,
    req,
  });

  const where = `${route.method} ${route.path}`;
  if (route.answer === 'empty') return { kind: 'empty', status: 204 };
  if (route.answer === 'json') return { kind: 'json', status: 200, body: result };
  if (route.answer === 'redirect') {
    return { kind: 'empty', status: 302, headers: { Location: result as string } };
  }
  if (route.answer === 'bytes') {
    const { contentType, bytes } = result as BytesAnswer;
    return { kind: 'bytes', status: 200, contentType, bytes };
  }
  const checked = route.answer.safeParse(result);
  if (!checked.success) {
    dev.bugs.record(where, 'answer broke its schema', summarizeIssues(checked.error));
    return internalReply();
  }
  return { kind: 'json', status: 200, body: result };
}

/** The request's URL; a target that does not parse reads as the root, which no route serves. */
export function requestUrl(req: IncomingMessage): URL {
  try {
    return new URL(req.url ?? '/', 'http://devserver.invalid');
  } catch {
    return new URL('http://devserver.invalid/');
  }
}

function validationFailed(part: 'body' | 'query', error: Parameters<typeof summarizeIssues>[0]) {
  return new HttpError(400, 'validation_failed', `the request ${part} is not valid`, {
    details: { issues: summarizeIssues(error) },
  });
}

/** An error answer; its body is checked against the contract like any other answer. */
export function errorReply(
  dev: DevContext,
  error: HttpError,
  headers: Record<string, string> = {},
): Reply {
  const body: ErrorBody = error.body;
  const checked = apiErrorSchema.safeParse(body);
  if (!checked.success) {
    dev.bugs.record(
      `error ${error.code}`,
      'error body broke apiErrorSchema',
      summarizeIssues(checked.error),
    );
    return internalReply();
  }
  if (error.extra.retryAfterSec !== undefined) {
    headers = { ...headers, 'Retry-After': String(error.extra.retryAfterSec) };
  }
  return { kind: 'json', status: error.status, body, headers };
}

function internalReply(): Reply {
  return {
    kind: 'json',
    status: 500,
    body: errorBody('internal', 'internal error of the development server'),
  };
}

function writeReply(res: ServerResponse, reply: Reply): void {
  if (reply.kind === 'drop') {
    res.socket?.destroy();
    return;
  }
  res.setHeader('Cache-Control', 'no-store');
  if (reply.kind === 'bytes') {
    res.writeHead(reply.status, {
      'Content-Type': reply.contentType,
      'Content-Length': String(reply.bytes.byteLength),
    });
    res.end(reply.bytes);
    return;
  }
  if (reply.kind === 'raw') {
    res.writeHead(reply.status, { 'Content-Type': reply.contentType });
    res.end(reply.text);
    return;
  }
  for (const [name, value] of Object.entries(reply.headers ?? {})) res.setHeader(name, value);
  if (reply.kind === 'empty') {
    res.writeHead(reply.status);
    res.end();
    return;
  }
  res.writeHead(reply.status, { 'Content-Type': 'application/json; charset=utf-8' });
  res.end(JSON.stringify(reply.body));
}
