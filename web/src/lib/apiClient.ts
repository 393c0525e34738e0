// Builds and sends one REST request, maps failures to `ApiError` and checks the answer.
import { apiErrorSchema } from '@kelo/shared';
import type { HttpRequest, HttpResponse } from '../platform';
import { ApiError } from './apiError';

export const REQUEST_TIMEOUT_MS = 20_000;

/** Anything that validates an answer: gives the checked value or throws the validator's failure. */
export interface AnswerSchema<T> {
  parse(value: unknown): T;
}

export interface TokenProvider {
  getAccessToken(): Promise<string | undefined>;
  /** Forces a refresh after a 401 and gives the new access token, if any. */
  onUnauthorized(): Promise<string | undefined>;
}

export type Transport = (request: HttpRequest) => Promise<HttpResponse>;

export type QueryValue = string | number | undefined;

export interface RequestOptions<T> {
  /** Any JSON value; absent means no body. */
  body?: unknown;
  query?: Record<string, QueryValue>;
  /** Absent means the parsed answer is returned without checks. */
  schema?: AnswerSchema<T>;
  /** Default true: the call carries the access token. */
  auth?: boolean;
}

export class ApiClient {
  private tokens: TokenProvider | undefined;

  constructor(
    private readonly baseUrl: string,
    private readonly transport: Transport,
    private readonly defaultHeaders: Record<string, string>,
  ) {}

  setTokenProvider(provider: TokenProvider): void {
    this.tokens = provider;
  }

  async request<T = unknown>(
    method: string,
    path: string,
    options: RequestOptions<T> = {},
    isRepeat = false,
  ): Promise<T> {
    const auth = options.auth ?? true;
    const url = new URL(this.baseUrl + path);
    for (const [name, value] of Object.entries(options.query ?? {})) {
      if (value !== undefined) url.searchParams.set(name, String(value));
    }

    const headers: Record<string, string> = { ...this.defaultHeaders, Accept: 'application/json' };
    const hasBody = options.body !== undefined;
    if (hasBody) headers['Content-Type'] = 'application/json';
    if (auth && this.tokens) {
      const token = await this.tokens.getAccessToken();
      if (token) headers.Authorization = `Bearer ${token}`;
    }

    let response: HttpResponse;
    try {
      response = await this.transport({
        method,
        url: url.toString(),
        headers,
        ...(hasBody ? { body: JSON.stringify(options.body) } : {}),
        timeoutMs: REQUEST_TIMEOUT_MS,
      });
    } catch (failure) {
      throw ApiError.network(String(failure));
    }

    if (response.status >= 400) {
      const failure = failureOf(response);
      if (
        failure.status === 401 &&
        failure.code === 'unauthorized' &&
        auth &&
        !isRepeat &&
        this.tokens
      ) {
        const token = await this.tokens.onUnauthorized();
        if (token) return this.request(method, path, options, true);
      }
      throw failure;
    }

    const answer = parseJson(response.body);
    // A declared schema also judges an empty answer: nothing is never a valid record.
    if (options.schema) return options.schema.parse(answer);
    return answer as T;
  }
}

function failureOf(response: HttpResponse): ApiError {
  const checked = apiErrorSchema.safeParse(parseJson(response.body));
  if (checked.success) {
    const { code, message, details, retryAfterSec } = checked.data.error;
    return new ApiError(response.status, code, message, details, retryAfterSec);
  }
  return new ApiError(
    response.status,
    response.status >= 500 ? 'internal' : 'bad_request',
    `HTTP ${response.status}`,
  );
}

/** Empty or unparseable text reads as absent. */
function parseJson(text: string): unknown {
  if (text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}
