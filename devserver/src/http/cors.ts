import type { IncomingMessage, ServerResponse } from 'node:http';
import { CLIENT_VERSION_HEADER } from '@kelo/shared';

const ALLOWED_HEADERS = `Authorization, Content-Type, ${CLIENT_VERSION_HEADER}, Accept`;
const ALLOWED_METHODS = 'GET, POST, PATCH, PUT, DELETE';

/** The page is served from another origin (the Vite server), so every answer carries CORS headers. */
export function applyCors(req: IncomingMessage, res: ServerResponse): void {
  const origin = req.headers.origin;
  res.setHeader('Access-Control-Allow-Origin', origin ?? '*');
  if (origin !== undefined) res.setHeader('Vary', 'Origin');
  res.setHeader('Access-Control-Allow-Headers', ALLOWED_HEADERS);
  res.setHeader('Access-Control-Allow-Methods', ALLOWED_METHODS);
  res.setHeader('Access-Control-Max-Age', '600');
}
