// The forced-update screen through the page's real entry in Chromium against the devserver: over
// the sign-in and over an open dialog, nothing behind it reachable; the browser's reload; in the
// desktop host (its stand-in) the check, the download's progress, the restart, and a failed
// check that a second press repeats.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { waitForOnline } from './appSupport';
import { framesLater } from './support/browser';
import { appConfig, part, screenshot, server, useShellSuite, view } from './shellSupport';

const suite = useShellSuite();

const FORCED = appConfig({
  minVersion: '0.3.1',
  latestVersion: '0.3.1',
  releaseNotes: 'Быстрее запускается\nИсправлены звонки',
});

const forcedScreen = (page: Page) =>
  page.getByRole('dialog', { name: 'Нужно обновить приложение' });

/** Where the focus is after each of `presses` Tab presses: inside the forced screen or not. */
async function focusAfterTabs(page: Page, presses: number): Promise<boolean[]> {
  const inside: boolean[] = [];
  for (let press = 0; press < presses; press += 1) {
    await page.keyboard.press('Tab');
    inside.push(
      await page.evaluate(
        () => document.activeElement?.closest('[data-shell="forced-update"]') !== null,
      ),
    );
  }
  return inside;
}

describe('the forced-update screen', () => {
  it('comes over the sign-in once the held configuration arrives; the rest is out of reach', async () => {
    await server.control('PUT', 'app-config', FORCED);
    await server.hold({ path: '/v1/app/config' });
    const { page } = await suite.open();
    await view(page, 'auth');
    await expect.poll(() => server.held()).not.toEqual([]);
    expect(await forcedScreen(page).count()).toBe(0);

    await server.release();
    const screen = forcedScreen(page);
    await screen.waitFor();
    expect(await screen.textContent()).toContain(
      'Версия 0.3.0 больше не поддерживается. Установите 0.3.1, чтобы продолжить.',
    );
    expect(await screen.getByText(/Быстрее запускается/).innerText()).toBe(
      'Быстрее запускается\nИсправлены звонки',
    );
    expect(
      await page.locator('[data-view="auth"]').evaluate((node) => node.closest('[inert]') !== null),
    ).toBe(true);
    expect(await focusAfterTabs(page, 4)).toEqual([true, true, true, true]);
    await page.keyboard.press('Escape');
    expect(await screen.count()).toBe(1);
    await screenshot(page, 'forced-light');
  });

  it('covers an open dialog: keys and clicks stay with the screen', async () => {
    const { page } = await suite.open({ signedIn: true, settings: { theme: 'dark' } });
    await waitForOnline(page);
    const answer = () => page.evaluate(() => (window as { keloAnswer?: unknown }).keloAnswer);
    await page.evaluate(() => {
      const slot = window as { keloAnswer?: unknown };
      slot.keloAnswer = 'pending';
      void window.keloApp!.confirmAction({ title: 'Удалить чат?' }).then((value) => {
        slot.keloAnswer = value;
      });
    });
    // Found in the page whether or not assistive technology is told of it.
    const dialog = page.locator('[role="dialog"]', { hasText: 'Удалить чат?' });
    await dialog.waitFor();
    const cancel = await dialog.getByRole('button', { name: 'Отмена' }).boundingBox();

    await server.control('PUT', 'app-config', FORCED);
    await forcedScreen(page).waitFor();
    expect(await focusAfterTabs(page, 3)).toEqual([true, true, true]);
    await page.mouse.click(cancel!.x + cancel!.width / 2, cancel!.y + cancel!.height / 2);
    await page.keyboard.press('Escape');
    // Either would answer at once; drawn twice more, a closing dialog would show it too.
    await framesLater(page);
    // The dialog under the screen is still open: neither the click nor the key reached it.
    expect(await dialog.count()).toBe(1);
    expect(await dialog.getAttribute('data-state')).toBe('open');
    expect(await answer()).toBe('pending');
    // Hidden from assistive technology with the layer that holds it.
    expect(await dialog.evaluate((node) => node.closest('[aria-hidden="true"]') !== null)).toBe(
      true,
    );
    expect(await forcedScreen(page).count()).toBe(1);
    expect(await page.evaluate(() => window.keloApp!.useUi.getState().settingsOpen)).toBe(false);
    await page.keyboard.press('Control+Comma');
    expect(await page.evaluate(() => window.keloApp!.useUi.getState().settingsOpen)).toBe(false);
    await screenshot(page, 'forced-dark');
  });

  it('in the browser "Обновить" reloads the page', async () => {
    await server.control('PUT', 'app-config', FORCED);
    const { page } = await suite.open({ browserPlatform: true });
    await forcedScreen(page).waitFor();
    const reloaded = page.waitForEvent('load');
    await forcedScreen(page).getByRole('button', { name: 'Обновить' }).click();
    await reloaded;
  });

  it('in the desktop host: check, the download with its progress, ready, then the restart', async () => {
    let release!: () => void;
    const gate = new Promise<void>((done) => (release = done));
    await server.control('PUT', 'app-config', FORCED);
    const { page, host } = await suite.open({
      settings: { autoUpdate: false },
      prepare: (_context, host) => {
        host.updateChecks.push({
          version: '0.3.1',
          events: [
            { event: 'Started', data: { contentLength: 1000 } },
            { event: 'Progress', data: { chunkLength: 456 } },
            gate,
            { event: 'Progress', data: { chunkLength: 544 } },
            { event: 'Finished' },
          ],
        });
      },
    });
    const screen = forcedScreen(page);
    await screen.waitFor();
    await expect.poll(() => host.called('plugin:updater|check').length).toBe(1);
    await screen.getByRole('button', { name: 'Обновить' }).click();
    const busy = screen.getByRole('button', { name: 'Загрузка 46%' });
    await busy.waitFor();
    expect(await busy.getAttribute('aria-busy')).toBe('true');
    await screenshot(page, 'forced-downloading');

    release();
    await expect.poll(() => host.restarts).toBe(1);
    expect(await page.evaluate(() => window.keloApp!.useApp.getState().update)).toEqual({
      status: 'ready',
      version: '0.3.1',
    });
    expect(host.called('plugin:updater|download_and_install')[0]?.args).toMatchObject({ rid: 1 });
  });

  it('after a failed check shows the error, and a second press checks again and installs', async () => {
    await server.control('PUT', 'app-config', FORCED);
    const { page, host } = await suite.open({
      settings: { autoUpdate: false },
      prepare: (_context, host) => {
        host.updateChecks.push('the update manifest has no installer for linux-x86_64-nsis', {
          version: '0.3.1',
          events: [{ event: 'Started', data: {} }, { event: 'Finished' }],
        });
      },
    });
    const screen = forcedScreen(page);
    await screen.getByText('Не удалось проверить обновления').waitFor();
    expect(host.called('plugin:updater|check')).toHaveLength(1);
    await screen.getByRole('button', { name: 'Обновить' }).click();
    await expect.poll(() => host.restarts).toBe(1);
    expect(host.called('plugin:updater|check')).toHaveLength(2);
    expect(await part(page, 'forced-update').getByRole('alert').count()).toBe(0);
  });
});
