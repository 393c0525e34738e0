// @vitest-environment happy-dom
import { QueryClient } from '@tanstack/react-query';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Services } from '../lib/services';
import { useSession } from '../stores';
import { App, OFFLINE_TEXT, RETRY_TEXT } from './App';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const bootstrap = vi.fn<() => Promise<void>>();
vi.mock('../lib/services', () => ({
  services: () => ({ bootstrap }) as unknown as Services,
}));

async function settle(): Promise<void> {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe('the root', () => {
  afterEach(() => {
    useSession.setState({ status: 'booting', me: null });
    bootstrap.mockReset();
  });

  it('starts once, shows the offline splash on a rejection and starts again on retry', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bootstrap.mockRejectedValueOnce(new Error('down')).mockImplementation(() => {
      useSession.getState().signOut();
      return Promise.resolve();
    });
    const container = document.createElement('div');
    const root = createRoot(container);
    act(() => root.render(<App queryClient={new QueryClient()} />));
    await settle();
    expect(bootstrap).toHaveBeenCalledOnce();
    expect(container.textContent).toContain(OFFLINE_TEXT);

    const retry = [...container.querySelectorAll('button')].find(
      (b) => b.textContent === RETRY_TEXT,
    );
    act(() => retry?.click());
    await settle();
    expect(bootstrap).toHaveBeenCalledTimes(2);
    expect(container.querySelector('[data-status]')?.getAttribute('data-status')).toBe('signedOut');
    act(() => root.unmount());
  });
});
