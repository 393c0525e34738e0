import { createHash } from 'node:crypto';
import type { DeviceInfo } from '@kelo/shared';
import {
  googleExchangeBodySchema,
  googleExchangeResponseSchema,
  googleStartBodySchema,
  googleStartResponseSchema,
} from '@kelo/shared';
import { z } from 'zod';

import type { DevContext } from '../context.js';
import { authenticate } from '../http/auth.js';
import { HttpError, notFound } from '../http/errors.js';
import type { BytesAnswer, Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import { toMe } from '../state/users.js';
import { afterFirstFactor } from './signIn.js';

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

const DEVICE: DeviceInfo = {
  deviceId: 'google-device',
  deviceName: 'Google',
  os: '',
  appVersion: '',
};

const flowQuerySchema = z.object({ flow: z.string().min(1).max(64) });
const approveQuerySchema = flowQuerySchema.extend({ identity: z.string().trim().min(1).max(254) });

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function consentPage(flowId: string): BytesAnswer {
  const html = `<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>Google (devserver)</title></head>
<body>
<h1>Вход через Google (devserver)</h1>
<form method="get" action="/oauth/google/approve">
<input type="hidden" name="flow" value="${escapeHtml(flowId)}">
<label>Google-аккаунт <input name="identity" required></label>
<button type="submit">Продолжить</button>
</form>
</body></html>`;
  return { contentType: 'text/html; charset=utf-8', bytes: new TextEncoder().encode(html) };
}

/**
 * Google sign-in and linking with PKCE. The consent page stands in for Google's own: whoever
 * names an account there is that account. The browser goes back to the desktop program through
 * `kelochat://auth` or to a page on a loopback origin (never elsewhere: no open redirect).
 */
export function googleRoutes(dev: DevContext): Route[] {
  const { state } = dev;
  return [
    defineRoute({
      method: 'POST',
      path: '/v1/auth/oauth/google/start',
      auth: false,
      body: googleStartBodySchema,
      answer: googleStartResponseSchema,
      handle: ({ body, req }) => {
        // Signed in or not: linking needs the caller, a sign-in takes none.
        const caller = req.headers.authorization ? authenticate(dev, req) : null;
        if (body.mode === 'link' && !caller) {
          throw new HttpError(401, 'unauthorized', 'linking needs a signed-in caller');
        }
        let webOrigin: string | null = null;
        if (body.platform === 'web') {
          const origin = body.webOrigin ? new URL(body.webOrigin) : null;
          if (
            !origin ||
            !LOOPBACK_HOSTS.has(origin.hostname) ||
            !/^https?:$/.test(origin.protocol)
          ) {
            throw new HttpError(
              400,
              'validation_failed',
              'webOrigin must be a loopback http(s) address',
            );
          }
          webOrigin = origin.href;
        }
        const flow = state.google.start({
          codeChallenge: body.codeChallenge,
          mode: body.mode,
          platform: body.platform,
          webOrigin,
          userId: body.mode === 'link' ? (caller?.user.id ?? null) : null,
        });
        const host = req.headers.host ?? '127.0.0.1';
        return { authUrl: `http://${host}/oauth/google/consent?flow=${flow.id}` };
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/oauth/google/consent',
      auth: false,
      query: flowQuerySchema,
      answer: 'bytes',
      handle: ({ query }) => consentPage(query.flow),
    }),

    defineRoute({
      method: 'GET',
      path: '/oauth/google/approve',
      auth: false,
      query: approveQuerySchema,
      answer: 'redirect',
      handle: ({ query }) => {
        const approved = state.google.approve(query.flow, query.identity);
        if (!approved) throw notFound('no Google sign-in under way with this flow');
        const { ticket, flow } = approved;
        if (flow.webOrigin === null) return `kelochat://auth?ticket=${ticket}`;
        const target = new URL('auth/callback', flow.webOrigin);
        target.searchParams.set('ticket', ticket);
        return target.href;
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/auth/oauth/google/exchange',
      auth: false,
      body: googleExchangeBodySchema,
      answer: googleExchangeResponseSchema,
      handle: ({ body, ip }) => {
        const found = state.google.redeem(body.ticket);
        if (!found)
          throw new HttpError(400, 'oauth_failed', 'the ticket is unknown, used or expired');
        const { flow, identity } = found;
        const challenge = createHash('sha256').update(body.codeVerifier).digest('base64url');
        if (challenge !== flow.codeChallenge) {
          throw new HttpError(
            400,
            'oauth_failed',
            'the code verifier does not match the challenge',
          );
        }
        if (flow.mode === 'link') {
          const user = flow.userId === null ? undefined : state.users.get(flow.userId);
          if (!user) throw new HttpError(401, 'unauthorized', 'the linking account is gone');
          state.google.link(identity, user.id);
          if (!user.linkedProviders.includes('google')) user.linkedProviders.push('google');
          return { kind: 'linked' as const, user: toMe(user) };
        }
        const userId = state.google.userOf(identity);
        const user = userId === undefined ? undefined : state.users.get(userId);
        if (!user)
          throw new HttpError(404, 'oauth_not_linked', 'this Google account is linked to no user');
        const result = afterFirstFactor(dev, user, body.device ?? DEVICE, ip, false);
        return 'challengeId' in result
          ? { kind: 'two_factor' as const, challenge: result }
          : { kind: 'login' as const, auth: result };
      },
    }),
  ];
}
