import type { AuthResult, DeviceInfo, ErrorCode, OtpRequestResponse } from '@kelo/shared';
import {
  apiErrorSchema,
  authResultSchema,
  otpRequestResponseSchema,
  otpVerifyResponseSchema,
} from '@kelo/shared';
import { afterEach, beforeEach, expect } from 'vitest';

import { ManualClock } from '../clock.js';
import type { DevServer, DevServerOptions } from '../server.js';
import { createDevServer } from '../server.js';
import { TestSocket } from './socket.js';

export interface Answer {
  status: number;
  body: unknown;
  headers: Headers;
}

export interface RequestOptions {
  body?: unknown;
  /** Sent as is, instead of `body` as JSON. */
  rawBody?: string;
  token?: string;
  headers?: Record<string, string>;
}

export const DEVICE: DeviceInfo = {
  deviceId: 'test-device-0001',
  deviceName: 'Test laptop',
  os: 'linux',
  appVersion: '0.3.0',
};

/** A fixed start, so times in answers do not depend on when the tests run. */
export const START_MS = Date.parse('2026-01-15T09:00:00.000Z');

/**
 * A fresh server per test on a free loopback port, with the control API and a manual clock.
 * After every test it checks that the server produced no answer or frame that broke its schema.
 */
/** A user made for a test, with the access token of its session. */
export interface TestAccount {
  id: string;
  token: string;
}

export class TestServer {
  private current: DevServer | null = null;
  readonly logLines: string[] = [];
  clock = new ManualClock(START_MS);

  get server(): DevServer {
    if (!this.current) throw new Error('the test server is not running');
    return this.current;
  }

  async start(options: Partial<DevServerOptions> = {}): Promise<void> {
    this.logLines.length = 0;
    this.clock = new ManualClock(START_MS);
    this.current = await createDevServer({
      port: 0,
      control: true,
      clock: this.clock,
      log: (line) => this.logLines.push(line),
      ...options,
    });
  }

  async stop(): Promise<void> {
    const server = this.current;
    this.current = null;
    await server?.close();
  }

  async request(method: string, path: string, options: RequestOptions = {}): Promise<Answer> {
    const headers: Record<string, string> = { Accept: 'application/json', ...options.headers };
    let body: string | undefined = options.rawBody;
    if (options.body !== undefined) {
      body = JSON.stringify(options.body);
      headers['Content-Type'] = 'application/json';
    }
    if (options.token !== undefined) headers.Authorization = `Bearer ${options.token}`;
    const response = await fetch(`${this.server.url}${path}`, {
      method,
      headers,
      ...(body === undefined ? {} : { body }),
    });
    const text = await response.text();
    return {
      status: response.status,
      body: text === '' ? undefined : (JSON.parse(text) as unknown),
      headers: response.headers,
    };
  }

  control(method: string, path: string, body?: unknown): Promise<Answer> {
    return this.request(method, `/__control/${path}`, body === undefined ? {} : { body });
  }

  /** The code the development channel wrote to the log for this phone, newest first. */
  codeFromLog(phone: string): string {
    for (const line of [...this.logLines].reverse()) {
      const match = /^\[otp\] code (\d+) for (\S+) /.exec(line);
      if (match?.[2] === phone && match[1]) return match[1];
    }
    throw new Error(`no code was logged for ${phone}`);
  }

  async requestCode(phone: string): Promise<OtpRequestResponse> {
    const answer = await this.request('POST', '/v1/auth/otp/request', {
      body: { phone, deviceId: DEVICE.deviceId, channel: 'sms' },
    });
    expect(answer.status).toBe(200);
    return otpRequestResponseSchema.parse(answer.body);
  }

  async verifyCode(
    phone: string,
    requestId: string,
    code: string,
    device = DEVICE,
  ): Promise<Answer> {
    return this.request('POST', '/v1/auth/otp/verify', {
      body: { requestId, phone, code, device },
    });
  }

  /** The whole phone sign-in of an account without two-step verification. */
  async signIn(phone: string, device = DEVICE): Promise<AuthResult> {
    const { requestId } = await this.requestCode(phone);
    const answer = await this.verifyCode(phone, requestId, this.codeFromLog(phone), device);
    expect(answer.status).toBe(200);
    return authResultSchema.parse(otpVerifyResponseSchema.parse(answer.body));
  }

  /** A complete profile with an open session, made through the control API. */
  async account(phone: string, username: string): Promise<TestAccount> {
    const created = await this.control('POST', 'users', {
      phone,
      displayName: username,
      username,
      session: true,
    });
    const body = created.body as {
      user: { id: string };
      session: { tokens: { accessToken: string } };
    };
    return { id: body.user.id, token: body.session.tokens.accessToken };
  }

  async openSocket(): Promise<TestSocket> {
    return TestSocket.open(this.server.wsUrl);
  }

  /** A socket that has sent `auth` with the token and received `auth.ok`. */
  async authedSocket(token: string): Promise<TestSocket> {
    const socket = await this.openSocket();
    socket.send({ type: 'auth', accessToken: token });
    expect(await socket.next()).toMatchObject({ type: 'auth.ok' });
    return socket;
  }
}

/** The contract error of a failed answer, for compact assertions. */
export function errorOf(answer: Answer): {
  status: number;
  code: ErrorCode;
  details?: unknown;
  retryAfterSec?: number;
} {
  const { error } = apiErrorSchema.parse(answer.body);
  return {
    status: answer.status,
    code: error.code,
    ...(error.details === undefined ? {} : { details: error.details }),
    ...(error.retryAfterSec === undefined ? {} : { retryAfterSec: error.retryAfterSec }),
  };
}

export function useTestServer(options: Partial<DevServerOptions> = {}): TestServer {
  const harness = new TestServer();
  beforeEach(async () => {
    await harness.start(options);
  });
  afterEach(async () => {
    const bugs = harness.server.bugs.list();
    await harness.stop();
    expect(bugs, 'the server sent data that broke its own schema').toEqual([]);
  });
  return harness;
}
