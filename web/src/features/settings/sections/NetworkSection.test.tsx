// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { initPlatform } from '../../../platform';
import type { DnsMode, Platform } from '../../../platform/types';
import { DEFAULT_SETTINGS, useHostDns, useSettings, useToasts } from '../../../stores';
import { TooltipProvider } from '../../../ui';
import { NetworkSection } from './NetworkSection';

/** The host's DNS as the desktop offers it: it refuses what is not https, as the real one does. */
class FakeHostDns {
  readonly supported = true;
  mode: DnsMode = { mode: 'google' };
  readonly handed: DnsMode[] = [];
  setMode(mode: DnsMode): Promise<void> {
    this.handed.push(mode);
    if (mode.mode === 'custom' && !mode.url.startsWith('https://')) {
      return Promise.reject(new Error('custom DoH endpoint must use https'));
    }
    this.mode = mode;
    return Promise.resolve();
  }
  resolve(): Promise<{ addresses: string[]; source: 'literal' }> {
    return Promise.resolve({ addresses: ['127.0.0.1'], source: 'literal' });
  }
}

let dns: FakeHostDns;

async function show(supported = true) {
  dns = new FakeHostDns();
  const hostDns = supported ? dns : { ...dns, supported: false, setMode: dns.setMode.bind(dns) };
  await initPlatform({ dns: hostDns } as unknown as Platform);
  render(
    <TooltipProvider>
      <NetworkSection />
    </TooltipProvider>,
  );
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const choice = (name: string) => screen.getByRole('radio', { name: new RegExp(name) });
const toasts = () => useToasts.getState().toasts.map(({ message, tone }) => `${tone}: ${message}`);

beforeEach(() => {
  useSettings.setState({ dns: DEFAULT_SETTINGS.dns, dnsCustomUrl: null });
  useHostDns.setState({ startupRefusal: null });
  useToasts.setState({ toasts: [] });
});
afterEach(cleanup);

describe('NetworkSection', () => {
  it('records the custom choice without telling the host, and applies it only when asked', async () => {
    await show();
    fireEvent.click(choice('Свой DoH-сервер'));
    expect(useSettings.getState().dns).toEqual({
      mode: 'custom',
      url: 'https://cloudflare-dns.com/dns-query',
    });
    expect(dns.handed).toEqual([]);

    fireEvent.change(screen.getByLabelText('Адрес DoH JSON API'), {
      target: { value: 'https://doh.example/resolve' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Применить' }));
    await settle();
    expect(dns.handed).toEqual([{ mode: 'custom', url: 'https://doh.example/resolve' }]);
    expect(useSettings.getState().dns).toEqual(dns.mode);
    expect(toasts()).toEqual(['success: Настройки DNS применены']);
  });

  it('shows the host refusal as it is and stores nothing', async () => {
    useSettings.setState({ dns: { mode: 'custom', url: 'https://doh.example/resolve' } });
    await show();
    fireEvent.change(screen.getByLabelText('Адрес DoH JSON API'), {
      target: { value: 'http://doh.example/resolve' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Применить' }));
    await settle();
    expect(toasts()).toEqual(['error: custom DoH endpoint must use https']);
    expect(useSettings.getState().dns).toEqual({
      mode: 'custom',
      url: 'https://doh.example/resolve',
    });
  });

  it('keeps the custom address past Google and fills the field with it when shown again', async () => {
    useSettings.getState().setDns({ mode: 'custom', url: 'https://doh.example/resolve' });
    await show();
    fireEvent.click(choice('Google Public DNS'));
    await settle();
    expect(useSettings.getState().dns).toEqual({ mode: 'google' });
    cleanup();

    await show();
    fireEvent.click(choice('Свой DoH-сервер'));
    expect(screen.getByLabelText<HTMLInputElement>('Адрес DoH JSON API').value).toBe(
      'https://doh.example/resolve',
    );
    expect(useSettings.getState().dns).toEqual({
      mode: 'custom',
      url: 'https://doh.example/resolve',
    });
  });

  it('never records an edit the host has not taken when the custom choice is made again', async () => {
    useSettings.getState().setDns({ mode: 'custom', url: 'https://doh.example/resolve' });
    await show();
    fireEvent.change(screen.getByLabelText('Адрес DoH JSON API'), {
      target: { value: 'http://doh.example/resolve' },
    });
    fireEvent.click(choice('Google Public DNS'));
    await settle();
    fireEvent.click(choice('Свой DoH-сервер'));
    expect(useSettings.getState().dns).toEqual({
      mode: 'custom',
      url: 'https://doh.example/resolve',
    });
    expect(screen.getByLabelText<HTMLInputElement>('Адрес DoH JSON API').value).toBe(
      'https://doh.example/resolve',
    );
    expect(dns.handed).toEqual([{ mode: 'google' }]);
  });

  it('says the host refused the stored mode at start-up until a mode is applied', async () => {
    useSettings.getState().setDns({ mode: 'custom', url: 'http://doh.example/resolve' });
    useHostDns.setState({ startupRefusal: 'custom DoH endpoint must use https' });
    await show();
    expect(screen.getByRole('alert').textContent).toContain('custom DoH endpoint must use https');

    fireEvent.change(screen.getByLabelText('Адрес DoH JSON API'), {
      target: { value: 'https://doh.example/resolve' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Применить' }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('names the server once', async () => {
    await show();
    expect(screen.getAllByText(/Сервер/)).toHaveLength(1);
  });

  it('applies Google at once, storing it after the host took it, and clears the last check', async () => {
    useSettings.setState({ dns: { mode: 'system' } });
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Проверить' }));
    await screen.findByText('127.0.0.1 · IP-адрес');
    fireEvent.click(choice('Google Public DNS'));
    await settle();
    expect(dns.handed).toEqual([{ mode: 'google' }]);
    expect(useSettings.getState().dns).toEqual({ mode: 'google' });
    expect(screen.queryByText('127.0.0.1 · IP-адрес')).toBeNull();
  });

  it('moves the choice with the arrow keys, wrapping round, as a radio group does', async () => {
    await show();
    fireEvent.keyDown(choice('Google Public DNS'), { key: 'ArrowDown' });
    await settle();
    expect(dns.handed).toEqual([{ mode: 'system' }]);
    expect(document.activeElement).toBe(choice('Системный'));
    fireEvent.keyDown(choice('Системный'), { key: 'ArrowUp' });
    await settle();
    fireEvent.keyDown(choice('Google Public DNS'), { key: 'ArrowLeft' });
    await settle();
    expect(dns.handed).toEqual([{ mode: 'system' }, { mode: 'google' }]);
    expect(useSettings.getState().dns.mode).toBe('custom');
    expect(document.activeElement).toBe(choice('Свой DoH-сервер'));
  });

  it('in a browser explains itself, disables the choices and hides the address and the check', async () => {
    useSettings.setState({ dns: { mode: 'custom', url: 'https://doh.example/resolve' } });
    await show(false);
    expect(screen.getByText(/Браузер использует системный резолвер/)).toBeTruthy();
    for (const radio of screen.getAllByRole('radio'))
      expect(radio.hasAttribute('disabled')).toBe(true);
    expect(screen.queryByLabelText('Адрес DoH JSON API')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Проверить' })).toBeNull();
  });
});
