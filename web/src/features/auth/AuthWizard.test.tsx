// @vitest-environment happy-dom
import type { OtpRequestResponse } from '@kelo/shared';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { useState, type ReactElement } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../lib/apiError';
import { completeGoogleSignIn } from '../../lib/links';
import { ME } from '../../testing/fixtures';
import { deferred } from '../../testing/fakeTransport';
import { useSession } from '../../stores';
import { TooltipProvider } from '../../ui';
import AuthWizard, { DONE_DELAY_MS } from './AuthWizard';
import { CodeStep } from './CodeStep';
import { PhoneStep } from './PhoneStep';
import type { CodeState } from './steps';

const api = vi.hoisted(() => ({
  me: { usernameAvailable: vi.fn(), update: vi.fn() },
  auth: {
    otpChannels: vi.fn(),
    requestOtp: vi.fn(),
    verifyOtp: vi.fn(),
    resendOtp: vi.fn(),
    googleStart: vi.fn(),
    googleExchange: vi.fn(),
  },
}));
const setQueryData = vi.hoisted(() => vi.fn());
const completeSignIn = vi.hoisted(() => vi.fn());

vi.mock('../../lib/services', () => ({
  services: () => ({ api, completeSignIn, queryClient: { setQueryData } }),
}));
vi.mock('../../platform', () => ({
  platform: () => ({
    kind: 'desktop',
    oauthPlatform: 'desktop',
    os: 'linux',
    deviceName: () => Promise.resolve('test device'),
    openUrl: () => Promise.resolve(),
  }),
}));

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
  // happy-dom's own animations reject when cancelled; the shake then runs without them.
  Reflect.deleteProperty(Element.prototype, 'animate');
});

beforeEach(() => {
  api.auth.otpChannels.mockResolvedValue({ telegram: false, sms: true });
  useSession.setState({
    status: 'signedOut',
    me: null,
    signedOutReason: null,
    twoFactorChallenge: null,
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.clearAllMocks();
});

function renderWithQueries(element: ReactElement) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <TooltipProvider>{element}</TooltipProvider>
    </QueryClientProvider>,
  );
}

const settle = () => act(() => Promise.resolve());
const REVOKED = 'Сеанс завершён на другом устройстве. Войдите снова.';
const CODE_SENT: OtpRequestResponse = {
  requestId: 'r-1',
  channel: 'sms',
  codeLength: 6,
  expiresInSec: 300,
  resendAfterSec: 0,
};

describe('the wizard and a sign-out', () => {
  // Walks three steps: a loaded machine takes longer than the default budget.
  it(
    'starts over at welcome when the session ends on the profile step',
    { timeout: 30_000 },
    async () => {
      api.auth.requestOtp.mockResolvedValue(CODE_SENT);
      api.auth.verifyOtp.mockResolvedValue({ needsOnboarding: true });
      completeSignIn.mockImplementation(() =>
        useSession.getState().signIn({ ...ME, username: null }),
      );
      renderWithQueries(<AuthWizard />);
      fireEvent.click(await screen.findByRole('button', { name: 'Начать' }));
      const number = await screen.findByLabelText('Номер телефона');
      fireEvent.change(number, { target: { value: '+7 912 345-67-89' } });
      fireEvent.click(screen.getByRole('button', { name: 'Получить код' }));
      const boxes = await screen.findByRole('textbox', { name: 'Код подтверждения' });
      fireEvent.change(boxes, { target: { value: '123456' } });
      await screen.findByText('Расскажите о себе');

      act(() => useSession.getState().signOut('session_revoked'));

      // The leaving step slides out first.
      await screen.findByRole('button', { name: 'Начать' });
      expect(screen.queryByText('Расскажите о себе')).toBeNull();
      expect(screen.getByRole('status').textContent).toBe(REVOKED);
      // A fresh wizard: the phone step no longer holds the old number.
      fireEvent.click(screen.getByRole('button', { name: 'Начать' }));
      expect((await screen.findByLabelText<HTMLInputElement>('Номер телефона')).value).toBe('');
    },
  );

  it('calls off the hand-over when the session ends on "Всё готово!"', async () => {
    vi.useFakeTimers();
    api.me.usernameAvailable.mockResolvedValue({ available: true });
    api.me.update.mockResolvedValue(ME);
    useSession.getState().signIn({ ...ME, displayName: '', username: null });
    renderWithQueries(<AuthWizard />);
    await act(() => vi.dynamicImportSettled());
    fireEvent.change(screen.getByLabelText('Имя'), { target: { value: 'Анна' } });
    fireEvent.change(screen.getByLabelText('Имя пользователя'), { target: { value: 'anna_k' } });
    await act(() => vi.advanceTimersByTimeAsync(400));
    fireEvent.click(screen.getByRole('button', { name: 'Готово' }));
    await settle();
    expect(screen.getByText('Всё готово!')).toBeTruthy();

    act(() => useSession.getState().signOut('session_revoked'));
    await act(() => vi.advanceTimersByTimeAsync(DONE_DELAY_MS));

    expect(setQueryData).not.toHaveBeenCalled();
    expect(useSession.getState()).toMatchObject({ status: 'signedOut', me: null });
    expect(screen.getByRole('status').textContent).toBe(REVOKED);
  });
});

describe('the Google button on the desktop', () => {
  it.each([
    ['a refused return', 'kelochat://auth?ticket=t-1', true],
    ['a stale return', 'kelochat://auth', false],
  ])('is usable again after %s', async (_case, url, refused) => {
    api.auth.googleStart.mockResolvedValue({ authUrl: 'https://accounts.example/consent' });
    api.auth.googleExchange.mockRejectedValue(new ApiError(400, 'oauth_failed', 'Ticket expired'));
    renderWithQueries(<AuthWizard />);
    const google = await screen.findByRole('button', { name: 'Войти через Google' });
    fireEvent.click(google);
    await vi.waitFor(() => expect(api.auth.googleStart).toHaveBeenCalled());
    await settle();
    expect(google.getAttribute('aria-busy')).toBe('true');

    await act(() => expect(completeGoogleSignIn(url)).rejects.toThrow());

    expect(api.auth.googleExchange).toHaveBeenCalledTimes(refused ? 1 : 0);
    expect(google.getAttribute('aria-busy')).toBeNull();
  });
});

describe('the code step', () => {
  const answer = (requestId: string): OtpRequestResponse => ({ ...CODE_SENT, requestId });

  it('clears the failed boxes with a successful resend', async () => {
    const resent = deferred<OtpRequestResponse>();
    api.auth.verifyOtp.mockRejectedValue(new ApiError(400, 'otp_invalid', 'Wrong code'));
    api.auth.resendOtp.mockReturnValue(resent.promise);
    let state: CodeState = { phone: '+79123456789', otp: answer('r-1'), sentAt: 0 };
    function Step() {
      const [codeState, setCodeState] = useState(state);
      return (
        <CodeStep
          codeState={codeState}
          onChangeNumber={() => {}}
          onNeedsProfile={() => {}}
          onResent={(next) => setCodeState((state = next))}
        />
      );
    }
    renderWithQueries(<Step />);
    const boxes = () => screen.getByRole('textbox', { name: 'Код подтверждения' });
    fireEvent.change(boxes(), { target: { value: '111111' } });
    await vi.waitFor(() => expect(screen.getByText('Неверный код')).toBeTruthy());
    expect(boxes().getAttribute('aria-invalid')).toBe('true');

    fireEvent.click(screen.getByRole('button', { name: 'Отправить код ещё раз' }));
    await act(() => {
      resent.resolve(answer('r-2'));
      return resent.promise;
    });

    expect(state.otp.requestId).toBe('r-2');
    expect(screen.queryByText('Неверный код')).toBeNull();
    expect(boxes().getAttribute('aria-invalid')).toBeNull();
  });
});

describe('the phone step', () => {
  /** A Backspace at the caret, as the field reports it: the text left and where the caret is. */
  function backspace(field: HTMLInputElement) {
    const caret = field.selectionStart ?? field.value.length;
    const value = field.value.slice(0, caret - 1) + field.value.slice(caret);
    fireEvent.change(field, { target: { value, selectionStart: caret - 1 } });
  }

  // The field opens in the region of the number already sent (none: the browser's, US here).
  // Typed digits, the caret for the first Backspace (the end when null), the texts after each.
  it.each<[string, string | null, string, number | null, string[]]>([
    ['US', null, '2125', null, ['(212)', '21']],
    ['RU with the trunk prefix', '+79123456789', '8912', null, ['8 91', '8 9']],
    ['RU', '+79123456789', '9123456789', '912 345-'.length, ['912 346-78-9']],
  ])(
    'in %s a Backspace over a formatting character removes a digit',
    (_c, sent, typed, at, shown) => {
      const codeState = sent ? { phone: sent, otp: CODE_SENT, sentAt: 0 } : null;
      renderWithQueries(<PhoneStep codeState={codeState} onBack={() => {}} onSent={() => {}} />);
      const field = screen.getByLabelText<HTMLInputElement>('Номер телефона');
      for (const value of ['', typed]) fireEvent.change(field, { target: { value } });
      if (at !== null) field.setSelectionRange(at, at);
      const after = shown.map(() => {
        backspace(field);
        return field.value;
      });
      expect(after).toEqual(shown);
    },
  );
});
