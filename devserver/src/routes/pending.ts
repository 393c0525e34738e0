import { pathMatcher } from '../control/faults.js';

/**
 * Endpoints of the contract this server does not serve yet. They answer 404 like any unknown
 * path, but with a text that says so, to tell a missing feature from a wrong URL.
 */
const PENDING = [
  'POST /v1/me/phone/change/start',
  'POST /v1/me/phone/change/confirm-old',
  'POST /v1/me/phone/change/confirm-new',
  'GET /v1/users/{id}',
  'GET /v1/push/config',
  'PUT /v1/push/token',
  'DELETE /v1/push/token',
].map((entry) => {
  const [method = '', path = ''] = entry.split(' ');
  return { method, matcher: pathMatcher(path) };
});

export function isPendingEndpoint(method: string, path: string): boolean {
  return PENDING.some((entry) => entry.method === method && entry.matcher.test(path));
}
