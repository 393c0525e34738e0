// @vitest-environment happy-dom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../../lib/apiError';
import type { Services } from '../../../lib/services';
import { useSession, useToasts } from '../../../stores';
import { ME } from '../../../testing/fixtures';
import { SecuritySection } from './SecuritySection';

const SECRET = 'JBSWY3DPEHPK3PXPJBSWY3DP';
const OTPAUTH = `otpauth://totp/kelo%20chat:%2B79990000000?secret=${SECRET}&issuer=kelo%20chat`;
const WRONG = new ApiError(400, 'two_factor_invalid', 'wrong code');

/** A server's two-step state, and the answers each call gives. */
const server = vi.hoisted(() => ({
  enabled: false,
  left: 0,
  refuse: null as Error | null,
  calls: [] as string[],
}));

// The QR generator loads on demand; loaded once here, a busy machine's first transform of it
// does not eat the wait of the first test that finds the image.
beforeAll(async () => {
  await import('qrcode');
});

const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });

vi.mock('../../../lib/services', () => {
  const answer = <T,>(name: string, arg: string | undefined, result: () => T) => {
    server.calls.push(arg === undefined ? name : `${name} ${arg}`);
    if (server.refuse) return Promise.reject(server.refuse);
    return Promise.resolve(result());
  };
  const codes = ['AAAA-1111', 'BBBB-2222'];
  return {
    services: () =>
      ({
        queryClient,
        api: {
          me: {
            get: () => answer('me', undefined, () => ({ ...ME, twoFactorEnabled: server.enabled })),
            twoFactor: {
              status: () =>
                answer('status', undefined, () => ({
                  enabled: server.enabled,
                  backupCodesLeft: server.left,
                })),
              setup: () =>
                answer('setup', undefined, () => ({ secret: SECRET, otpauthUrl: OTPAUTH })),
              enable: (code: string) =>
                answer('enable', code, () => {
                  server.enabled = true;
                  server.left = codes.length;
                  return { backupCodes: codes };
                }),
              disable: (code: string) =>
                answer('disable', code, () => {
                  server.enabled = false;
                }),
              backupCodes: (code: string) =>
                answer('backupCodes', code, () => ({ backupCodes: ['CCCC-3333'] })),
            },
          },
        },
      }) as unknown as Services,
  };
});

function show() {
  render(
    <QueryClientProvider client={queryClient}>
      <SecuritySection />
    </QueryClientProvider>,
  );
}

const button = (name: string) => screen.getByRole('button', { name });
const field = (name: string) => screen.getByLabelText<HTMLInputElement>(name);
const type = (name: string, text: string) =>
  fireEvent.change(field(name), { target: { value: text } });
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  Object.assign(server, { enabled: false, left: 0, refuse: null, calls: [] });
  queryClient.clear();
  useToasts.setState({ toasts: [] });
  useSession.setState({ status: 'ready', me: { ...ME, twoFactorEnabled: false } });
});
afterEach(cleanup);

describe('SecuritySection', () => {
  it('sets up, enables with six digits and shows the codes, then refreshes status and profile', async () => {
    show();
    await screen.findByText('Двухэтапная проверка выключена');
    fireEvent.click(button('Включить'));
    const qr = await screen.findByAltText<HTMLImageElement>(
      'QR-код для приложения-аутентификатора',
    );
    expect(qr.src).toMatch(/^data:image\/png;base64,/);
    expect(screen.getByText('JBSW Y3DP EHPK 3PXP JBSW Y3DP')).toBeTruthy();

    // Letters and a seventh digit are dropped as they are typed.
    type('Код из приложения', '12a34567');
    expect(field('Код из приложения').value).toBe('123456');
    fireEvent.click(button('Включить'));
    await screen.findByText('Двухэтапная проверка включена');
    expect(screen.getByText('AAAA-1111')).toBeTruthy();
    expect(server.calls).toEqual(['status', 'setup', 'enable 123456', 'status', 'me']);
    expect(useSession.getState().me?.twoFactorEnabled).toBe(true);
  });

  it('shows a failed status load as an error with "Повторить", never as the off state', async () => {
    server.enabled = true;
    server.refuse = new ApiError(500, 'internal', 'boom');
    show();
    const alert = await screen.findByRole('alert');
    expect(screen.queryByText('Двухэтапная проверка выключена')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Включить' })).toBeNull();

    server.refuse = null;
    fireEvent.click(within(alert).getByRole('button', { name: 'Повторить' }));
    await screen.findByText('Двухэтапная проверка включена');
    expect(server.calls).toEqual(['status', 'status']);
  });

  it('keeps setup, the typed code and the error under the field when enabling is refused', async () => {
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Включить' }));
    await screen.findByAltText('QR-код для приложения-аутентификатора');
    type('Код из приложения', '000000');
    server.refuse = WRONG;
    fireEvent.click(button('Включить'));
    await screen.findByRole('alert');
    expect(screen.getByRole('alert').textContent).toBe('Неверный код');
    expect(field('Код из приложения').value).toBe('000000');
    expect(screen.getByAltText('QR-код для приложения-аутентификатора')).toBeTruthy();
  });

  it('shows a failed setup as the error of the off state', async () => {
    show();
    await screen.findByText('Двухэтапная проверка выключена');
    server.refuse = new ApiError(0, 'network', 'offline');
    fireEvent.click(button('Включить'));
    expect((await screen.findByRole('alert')).textContent).not.toBe('');
    expect(screen.queryByAltText('QR-код для приложения-аутентификатора')).toBeNull();
  });

  it.each([
    {
      action: 'Отключить',
      submit: 'Отключить',
      call: 'disable ABCD-1234',
      after: 'Двухэтапная проверка выключена',
    },
    {
      action: 'Новые резервные коды',
      submit: 'Получить новые коды',
      call: 'backupCodes ABCD-1234',
      after: 'CCCC-3333',
    },
  ])('$action: sends the trimmed code, refreshes, or on failure keeps the form', async (row) => {
    Object.assign(server, { enabled: true, left: 3 });
    show();
    await screen.findByText(/Резервных кодов осталось: 3/);
    fireEvent.click(button(row.action));
    const label = 'Код из приложения или резервный код';
    type(label, ' ABCD-');
    expect(button(row.submit).hasAttribute('disabled')).toBe(true);

    type(label, '  ABCD-1234  ');
    server.refuse = WRONG;
    fireEvent.click(button(row.submit));
    expect((await screen.findByRole('alert')).textContent).toBe('Неверный код');
    expect(field(label).value).toBe('  ABCD-1234  ');

    server.refuse = null;
    server.calls = [];
    fireEvent.click(button(row.submit));
    await screen.findByText(row.after);
    expect(server.calls).toEqual([row.call, 'status', 'me']);
    expect(screen.queryByLabelText(label)).toBeNull();
  });

  it('copies the secret without blanks and the codes one per line; a failed write says nothing', async () => {
    const writes: string[] = [];
    let fail = false;
    vi.stubGlobal('navigator', {
      ...navigator,
      clipboard: {
        writeText: (text: string) => {
          writes.push(text);
          return fail ? Promise.reject(new Error('denied')) : Promise.resolve();
        },
      },
    });
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Включить' }));
    fireEvent.click(await screen.findByText('JBSW Y3DP EHPK 3PXP JBSW Y3DP'));
    await settle();
    expect(useToasts.getState().toasts.map((toast) => toast.message)).toEqual(['Ключ скопирован']);
    type('Код из приложения', '123456');
    fireEvent.click(button('Включить'));
    await screen.findByText('AAAA-1111');
    fail = true;
    fireEvent.click(button('Скопировать'));
    await settle();
    expect(writes).toEqual([SECRET, 'AAAA-1111\nBBBB-2222']);
    expect(useToasts.getState().toasts).toHaveLength(1);
    vi.unstubAllGlobals();
  });

  it('downloads the codes as a UTF-8 text file and revokes the address after a second', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const made: Blob[] = [];
    const revoked: string[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      made.push(blob as Blob);
      return 'blob:codes';
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => revoked.push(url));
    const saved: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      saved.push(this.download);
    });
    Object.assign(server, { enabled: true, left: 3 });
    show();
    await vi.waitFor(() => button('Новые резервные коды'));
    fireEvent.click(button('Новые резервные коды'));
    type('Код из приложения или резервный код', '123456');
    fireEvent.click(button('Получить новые коды'));
    await vi.waitFor(() => button('Скачать .txt'));
    fireEvent.click(button('Скачать .txt'));
    expect(saved).toEqual(['kelo-chat-backup-codes.txt']);
    expect(made[0]?.type).toBe('text/plain;charset=utf-8');
    expect(await made[0]?.text()).toBe('CCCC-3333');
    vi.advanceTimersByTime(999);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(['blob:codes']);
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
});
