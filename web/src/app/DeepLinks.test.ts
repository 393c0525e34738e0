// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../lib/apiError';
import { useSession, useToasts, useUi } from '../stores';

interface Fake {
  outcome: unknown;
  completed: string[];
}

const fake = vi.hoisted((): Fake => ({ outcome: undefined, completed: [] }));

vi.mock('../lib/links/google', async (original) => ({
  ...(await original<object>()),
  completeGoogleSignIn: (url: string) => {
    fake.completed.push(url);
    return fake.outcome instanceof Error
      ? Promise.reject(fake.outcome)
      : Promise.resolve(fake.outcome);
  },
}));
vi.mock('../platform', () => ({ platform: () => ({ kind: 'web' }) }));

const { createLinkHandler } = await import('./DeepLinks');

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const toasts = () => useToasts.getState().toasts.map(({ message, tone }) => ({ message, tone }));
const opened: unknown[] = [];

beforeEach(() => {
  opened.length = 0;
  fake.completed = [];
  useToasts.setState({ toasts: [] });
  useUi.setState({ openPreview: (ref) => opened.push(ref) });
  useSession.setState({ status: 'ready' });
  history.replaceState(null, '', '/');
});

describe('chat links', () => {
  it('open a preview once per URL, in order', () => {
    const handle = createLinkHandler();
    handle(['kelochat://join/AbCdEf12', 'kelochat://c/news_room', 'kelochat://join/AbCdEf12']);
    handle(['kelochat://join/AbCdEf12', 'kelochat://c/abc', 'mailto:a@b.c']);
    expect(opened).toEqual([
      { kind: 'invite', value: 'AbCdEf12' },
      { kind: 'username', value: 'news_room' },
    ]);
  });

  it('wait for the first ready session when signed out', () => {
    useSession.setState({ status: 'signedOut' });
    createLinkHandler()(['https://kelo.example/join/AbCdEf12']);
    useSession.setState({ status: 'onboarding' });
    expect(opened).toEqual([]);
    useSession.setState({ status: 'ready' });
    useSession.setState({ status: 'signedOut' });
    useSession.setState({ status: 'ready' });
    expect(opened).toEqual([{ kind: 'invite', value: 'AbCdEf12' }]);
  });
});

describe('the Google return', () => {
  it.each([
    ['login', [{ message: 'Вход выполнен', tone: 'success' }]],
    ['linked', [{ message: 'Google-аккаунт привязан', tone: 'success' }]],
    ['two_factor', []],
    [
      new Error('Сессия входа через Google устарела. Попробуйте ещё раз'),
      [{ message: 'Сессия входа через Google устарела. Попробуйте ещё раз', tone: 'error' }],
    ],
    [
      new ApiError(400, 'validation_failed', 'ticket expired'),
      [{ message: 'Проверьте введённые данные', tone: 'error' }],
    ],
  ])('%s gives its toast and leaves the callback path', async (outcome, expected) => {
    fake.outcome = outcome;
    history.replaceState(null, '', '/auth/callback?ticket=T');
    const handle = createLinkHandler();
    const url = location.href;
    handle([url]);
    handle([url]);
    await settle();
    expect(fake.completed).toEqual([url]);
    expect(toasts()).toEqual(expected);
    expect(location.pathname + location.search).toBe('/');
  });
});
