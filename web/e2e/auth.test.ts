// The sign-in wizard through the page's real entry in Chromium against the devserver, driven as a
// person does: typing, pasting, keys and clicks, slow and failing servers, and a deep link opened
// while signed out. Screenshots of every step in both themes and both layouts.
import { createHash } from 'node:crypto';
import { resolve } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { describe, expect, it, vi } from 'vitest';
import { base32Decode, totp } from '../../devserver/src/totp';
import { waitForSession, type AppPage } from './appSupport';
import { framesLater, loadedScripts, pauseClock } from './support/browser';
import type { HostStandIn } from './support/hostStandIn';
import { stillScreenshot } from './support/stillScreenshot';
import { COMPACT, SCREENSHOTS, server, useShellSuite, view, WIDE } from './shellSupport';
import { scaledMs } from '../../scripts/test-scale.mjs';

// Each test walks several steps of the wizard through a fresh page: longer than the default.
vi.setConfig({ testTimeout: scaledMs(90_000) });

const suite = useShellSuite({ deepLinks: true });

const step = (page: Page) => page.locator('[data-step]').getAttribute('data-step');
const atStep = (page: Page, name: string) =>
  expect.poll(() => step(page), { timeout: scaledMs(10_000) }).toBe(name);
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const numberField = (page: Page) => page.getByLabel('Номер телефона');
const codeField = (page: Page) => page.getByLabel('Код подтверждения');

/** The JSON bodies the page sent to `path`, in order. */
function bodies(host: HostStandIn, path: string): Record<string, unknown>[] {
  return host.fetched
    .filter((request) => new URL(request.url).pathname === path)
    .map((request) => JSON.parse(request.body ?? 'null') as Record<string, unknown>);
}

async function allowClipboard(context: BrowserContext): Promise<void> {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
}

async function pasteInto(page: Page, text: string): Promise<void> {
  await page.evaluate((value) => navigator.clipboard.writeText(value), text);
  await page.keyboard.press('Control+V');
}

/** From the welcome page to the code step for `national` (a Russian number). */
async function askForCode(page: Page, national: string): Promise<void> {
  await button(page, 'Начать').click();
  await atStep(page, 'phone');
  const country = page.getByRole('button', { name: /^Страна: / });
  if ((await country.getAttribute('aria-label')) !== 'Страна: Россия') {
    await country.click();
    await page.getByLabel('Поиск страны').fill('+7');
    await page.getByRole('option', { name: /Россия/ }).click();
  }
  await numberField(page).pressSequentially(national);
  await button(page, 'Получить код').click();
  await atStep(page, 'code');
}

async function typeCode(page: Page, phone: string): Promise<void> {
  await codeField(page).pressSequentially(await server.lastCode(phone));
}

/** Once the slide has settled. */
async function shot(page: Page, name: string): Promise<void> {
  await stillScreenshot(page, resolve(SCREENSHOTS, `auth-${name}.png`));
}

describe('the phone step', () => {
  it('takes a pasted international number, formats it and asks for an SMS code', async () => {
    const { page, host, context } = await suite.open({ locale: 'de-DE' });
    await allowClipboard(context);
    await view(page, 'auth');
    await button(page, 'Начать').click();
    await atStep(page, 'phone');
    await expect.poll(() => page.getByRole('button', { name: 'Страна: Германия' }).count()).toBe(1);
    // The placeholder is the example mobile number without "+49 ".
    expect(await numberField(page).getAttribute('placeholder')).toMatch(/^1\d/);

    await numberField(page).pressSequentially('+');
    expect(await numberField(page).inputValue()).toBe('');
    await pasteInto(page, '+7 912 345-67-89');
    await expect.poll(() => page.getByRole('button', { name: 'Страна: Россия' }).count()).toBe(1);
    expect(await numberField(page).inputValue()).toBe('912 345-67-89');
    expect(await button(page, 'Получить код').isEnabled()).toBe(true);

    await numberField(page).press('Enter');
    await atStep(page, 'code');
    const deviceId = await page.evaluate(() => localStorage.getItem('kelo.deviceId'));
    expect(bodies(host, '/v1/auth/otp/request')).toEqual([
      { phone: '+79123456789', deviceId, channel: 'sms' },
    ]);
    expect(await page.getByText('Код выведен в лог сервера (режим разработки)').count()).toBe(1);
    expect(await page.getByText('+7 912 345 67 89').count()).toBe(1);

    // Back to the number: kept, and choosing a country empties it.
    await button(page, 'Изменить номер').click();
    await atStep(page, 'phone');
    expect(await numberField(page).inputValue()).toBe('912 345-67-89');
    await page.getByRole('button', { name: 'Страна: Россия' }).click();
    await page.getByLabel('Поиск страны').fill('казах');
    await page.getByRole('option', { name: /Казахстан/ }).click();
    expect(await numberField(page).inputValue()).toBe('');
    await expect
      .poll(() => numberField(page).evaluate((el) => el === document.activeElement))
      .toBe(true);
  });

  it('follows what the server can deliver', async () => {
    await server.control('PUT', 'otp-channels', { telegram: false, sms: true });
    const { page } = await suite.open({ storage: { 'kelo.otpChannel': 'telegram' } });
    await button(page, 'Начать').click();
    const sms = page.getByRole('radio', { name: 'SMS' });
    const telegram = page.getByRole('radio', { name: 'Telegram' });
    await expect.poll(() => sms.getAttribute('aria-checked')).toBe('true');
    expect(await telegram.getAttribute('aria-disabled')).toBe('true');
    // A dimmed option still takes the click (Playwright would wait for it to be enabled).
    await telegram.click({ force: true });
    expect(await sms.getAttribute('aria-checked')).toBe('true');
    expect(
      await page.getByText('Код придёт обычным SMS-сообщением · Telegram недоступен').count(),
    ).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem('kelo.otpChannel'))).toBe('telegram');

    await server.control('PUT', 'otp-channels', { telegram: false, sms: false });
    await page.reload();
    await button(page, 'Начать').click();
    await numberField(page).pressSequentially('9123456789');
    await expect.poll(() => page.getByText('Сервер пока не может отправлять коды').count()).toBe(1);
    expect(await button(page, 'Получить код').isDisabled()).toBe(true);
  });

  it('says how long to wait when a code was sent a moment ago, and keeps the number', async () => {
    const { page } = await suite.open();
    await askForCode(page, '9123456700');
    await button(page, 'Изменить номер').click();
    await button(page, 'Получить код').click();
    await expect
      .poll(() => page.getByRole('alert').textContent())
      .toMatch(/^Код уже отправлен, подождите немного \(\d+ с\)$/);
    await atStep(page, 'phone');
  });
});

describe('the code step', () => {
  it('counts down on the clock and resends through the same channel, then the other one', async () => {
    await server.control('PUT', 'otp-delivery', {
      channel: 'asked',
      resendAfterSec: 60,
      resendIntervalSec: 0,
    });
    const { page, host } = await suite.open({
      prepare: (context) => context.clock.install(),
      storage: { 'kelo.otpChannel': 'telegram' },
    });
    await askForCode(page, '9123456701');
    expect(await page.getByText('Мы отправили код в Telegram').count()).toBe(1);
    // The clock stands still from here; the seconds already gone depend on the machine's pace.
    await pauseClock(page);
    const countdown = page.getByText(/^Отправить повторно через /);
    const shown = async () => {
      const [, minutes, seconds] =
        /через (\d+):(\d\d)$/.exec((await countdown.textContent()) ?? '') ?? [];
      return Number(minutes) * 60 + Number(seconds);
    };
    const start = await shown();
    expect(start).toBeGreaterThan(30);
    expect(start).toBeLessThanOrEqual(60);
    await page.clock.runFor(20_000);
    await expect.poll(shown).toBe(start - 20);
    expect(await button(page, 'Отправить код ещё раз').count()).toBe(0);
    await page.clock.runFor((start - 20) * 1000);
    await button(page, 'Отправить код ещё раз').click();
    await expect.poll(() => bodies(host, '/v1/auth/otp/resend').length).toBe(1);
    await expect.poll(() => countdown.count()).toBe(1);
    await page.clock.runFor(61_000);
    await button(page, 'Получить код по SMS').click();
    await expect.poll(() => page.getByText('Мы отправили код по SMS').count()).toBe(1);
    expect(bodies(host, '/v1/auth/otp/resend').map((body) => body.channel)).toEqual([
      'telegram',
      'sms',
    ]);
    // A resend never changes the remembered choice.
    expect(await page.evaluate(() => localStorage.getItem('kelo.otpChannel'))).toBe('telegram');
  });

  it('resends a console code through auto and offers no other channel', async () => {
    await server.control('PUT', 'otp-delivery', { resendAfterSec: 0, resendIntervalSec: 0 });
    const { page, host } = await suite.open();
    await askForCode(page, '9123456702');
    await button(page, 'Отправить код ещё раз').click();
    await expect
      .poll(() => bodies(host, '/v1/auth/otp/resend'))
      .toMatchObject([{ channel: 'auto' }]);
    expect(await page.getByRole('button', { name: /^Получить код / }).count()).toBe(0);
  });

  it('shows the attempts left after a wrong code, empties the boxes and verifies a pasted one', async () => {
    const { page, context } = await suite.open();
    await allowClipboard(context);
    await server.createAccount('+79123456703', 'pasted_1');
    await askForCode(page, '9123456703');
    const code = await server.lastCode('+79123456703');
    const wrong = code === '000000' ? '111111' : '000000';
    for (let attempt = 0; attempt < 3; attempt += 1) {
      await codeField(page).pressSequentially(wrong);
      await expect.poll(() => codeField(page).isEnabled()).toBe(true);
    }
    await expect
      .poll(() => page.getByRole('alert').textContent())
      .toBe('Неверный код. Осталось попыток: 2');
    expect(await codeField(page).inputValue()).toBe('');
    await shot(page, 'code-error');

    await page.evaluate(
      (text) => navigator.clipboard.writeText(text),
      `Ваш код: ${code.slice(0, 3)}-${code.slice(3)} 99`,
    );
    await button(page, 'Вставить из буфера').click();
    await view(page, 'shell');
  });
});

describe('a new account', () => {
  it('goes through the profile to the messenger with its refresh token stored', async () => {
    const { page, host } = await suite.open();
    await server.createAccount('+79123456799', 'taken_name');
    await askForCode(page, '9123456704');
    await typeCode(page, '+79123456704');
    await atStep(page, 'profile');
    // The sign-in was stored before the profile step showed.
    expect(host.secrets.get('refresh_token')).toMatch(/.+/);
    await shot(page, 'profile-wide-light');

    const name = page.getByLabel('Имя', { exact: true });
    const username = page.getByLabel('Имя пользователя');
    await name.fill('  Алиса ');
    for (const [typed, note] of [
      ['a', null],
      ['ab', 'Латиница, цифры и _, 5–32 символа, начинается с буквы'],
      ['taken_name', 'Это имя уже занято'],
      ['alice_k1', 'Отличное имя — свободно'],
    ] as const) {
      await username.fill(` ${typed} `);
      expect(await username.inputValue()).toBe(typed);
      if (note === null) {
        // The line follows the text as it is drawn: the empty field's hint goes, nothing comes.
        await expect.poll(() => page.getByText(/Латиница/).count()).toBe(0);
        await framesLater(page);
        expect(await page.getByText(/Латиница/).count()).toBe(0);
      } else {
        await expect.poll(() => page.getByText(note).count()).toBe(1);
      }
    }
    await button(page, 'Готово').click();
    await atStep(page, 'done');
    expect(await page.getByText('Всё готово!').count()).toBe(1);
    await view(page, 'shell');
    const me = await page.evaluate(() => window.keloApp!.useSession.getState().me);
    expect(me).toMatchObject({ displayName: 'Алиса', username: 'alice_k1' });
  });

  it('starts over at welcome when the session is ended elsewhere on the profile step', async () => {
    const { page } = await suite.open();
    await askForCode(page, '9123456706');
    await typeCode(page, '+79123456706');
    await atStep(page, 'profile');
    await page.getByLabel('Имя', { exact: true }).fill('Алиса');
    const sessions = async () =>
      ((await server.control('GET', 'sockets')) as { authenticated: { sessionId: string }[] })
        .authenticated;
    // The realtime client runs during the profile step; it hears of the revocation.
    await expect.poll(async () => (await sessions()).length).toBe(1);
    await server.control('POST', `sessions/${(await sessions())[0]!.sessionId}/revoke`);

    await atStep(page, 'welcome');
    await page.getByText('Сеанс завершён на другом устройстве. Войдите снова.').waitFor();
    expect(await page.getByText('Расскажите о себе').count()).toBe(0);
    await button(page, 'Начать').click();
    await atStep(page, 'phone');
    expect(await numberField(page).inputValue()).toBe('');
  });

  it('stays on the code step when the sign-in cannot be stored', async () => {
    const { page, host } = await suite.open();
    host.secureSetFailure = 'no secret service';
    await askForCode(page, '9123456705');
    await typeCode(page, '+79123456705');
    await expect.poll(() => page.getByRole('alert').count()).toBe(1);
    expect(await step(page)).toBe('code');
    expect(await codeField(page).inputValue()).toBe('');
    expect(await page.evaluate(() => window.keloApp!.useSession.getState().status)).toBe(
      'signedOut',
    );
  });
});

describe('the two-step step', () => {
  async function withTwoFactor(phone: string): Promise<{ secret: string; backupCodes: string[] }> {
    const answer = (await server.control('POST', 'users', {
      phone,
      username: `two_${phone.slice(-4)}`,
      displayName: 'Двое',
      twoFactor: true,
    })) as { twoFactor: { secret: string; backupCodes: string[] } };
    return answer.twoFactor;
  }

  it('signs in with the authenticator code', async () => {
    const { secret } = await withTwoFactor('+79123456706');
    const { page } = await suite.open();
    await askForCode(page, '9123456706');
    await typeCode(page, '+79123456706');
    await atStep(page, 'twofactor');
    await shot(page, 'twofactor-wide-light');
    await codeField(page).pressSequentially(totp(base32Decode(secret), Date.now()));
    await view(page, 'shell');
  });

  it('takes a backup code typed in lower case, in upper case', async () => {
    const { backupCodes } = await withTwoFactor('+79123456707');
    const { page, host } = await suite.open();
    await askForCode(page, '9123456707');
    await typeCode(page, '+79123456707');
    await atStep(page, 'twofactor');
    await button(page, 'Использовать резервный код').click();
    const field = page.getByLabel('Резервный код');
    const backup = backupCodes[0]!;
    await field.pressSequentially(`  ${backup.toLowerCase()}`);
    expect(await field.inputValue()).toBe(`  ${backup.toUpperCase()}`);
    await field.press('Enter');
    await view(page, 'shell');
    expect(bodies(host, '/v1/auth/2fa/verify')).toMatchObject([{ code: backup.toUpperCase() }]);
  });
});

describe('the Google sign-in in a browser', () => {
  const sha256url = (text: string) => createHash('sha256').update(text).digest('base64url');

  /** Presses the button, plays Google's consent page and comes back to the page. */
  async function throughGoogle(page: Page, account: string): Promise<Record<string, string>> {
    const sent: Record<string, string> = {};
    page.on('request', (request) => {
      const path = new URL(request.url()).pathname;
      if (path.startsWith('/v1/auth/oauth/google/')) {
        Object.assign(sent, JSON.parse(request.postData() ?? '{}') as Record<string, string>);
      }
    });
    await view(page, 'auth');
    await button(page, 'Войти через Google').click();
    await page.getByLabel('Google-аккаунт').fill(account);
    await page.getByRole('button', { name: 'Продолжить' }).click();
    await page.waitForURL(/\/auth\/callback\?ticket=/);
    await page.waitForFunction(() => window.keloApp !== undefined);
    return sent;
  }

  it('signs in a linked account, cleans the address and refuses the same return again', async () => {
    await server.control('POST', 'users', {
      phone: '+79123456710',
      username: 'google_user',
      displayName: 'Гугл',
      google: 'g@example.test',
    });
    const { page } = await suite.open({ browserPlatform: true });
    const sent = await throughGoogle(page, 'g@example.test');
    const callback = page.url();
    await view(page, 'shell');
    await expect.poll(() => page.getByText('Вход выполнен').count()).toBe(1);
    expect(new URL(page.url()).pathname).toBe('/');
    expect(sent).toMatchObject({
      mode: 'login',
      platform: 'web',
      webOrigin: new URL(page.url()).origin + '/',
    });
    expect(sent.codeChallenge).toBe(sha256url(sent.codeVerifier!));
    expect(await page.evaluate(() => sessionStorage.getItem('kelo.oauth.verifier'))).toBeNull();

    // The old return, opened again in a fresh tab of the same browser, finds no verifier.
    const again = await page.context().newPage();
    await again.goto(callback);
    await expect
      .poll(() => again.getByText('Сессия входа через Google устарела. Попробуйте ещё раз').count())
      .toBe(1);
  });

  it.each([
    [
      'two-step verification',
      { twoFactor: true, username: 'google_two', displayName: 'Два' },
      'twofactor',
    ],
    ['no profile yet', {}, 'profile'],
  ])('lands in the wizard for an account with %s', async (_, fields, expected) => {
    await server.control('POST', 'users', {
      phone: '+79123456711',
      google: 'h@example.test',
      ...fields,
    });
    const { page } = await suite.open({ browserPlatform: true });
    await throughGoogle(page, 'h@example.test');
    await atStep(page, expected);
    expect(await page.getByText('Вход выполнен').count()).toBe(expected === 'profile' ? 1 : 0);
  });

  it('says so for a Google account linked to nobody', async () => {
    const { page } = await suite.open({ browserPlatform: true });
    await throughGoogle(page, 'nobody@example.test');
    await expect
      .poll(() =>
        page
          .getByText(
            'Этот Google-аккаунт не привязан. Войдите по номеру и привяжите его в настройках',
          )
          .count(),
      )
      .toBe(1);
    await atStep(page, 'welcome');
  });
});

describe('links opened while signed out', () => {
  it('open their preview right after the sign-in', async () => {
    await server.createAccount('+79123456708', 'link_user');
    const { page } = await suite.open({ browserPlatform: true, path: 'join/AbCdEf12' });
    await view(page, 'auth');
    await askForCode(page, '9123456708');
    await typeCode(page, '+79123456708');
    await view(page, 'shell');
    await expect
      .poll(() => page.evaluate(() => window.keloApp!.useUi.getState().preview))
      .toEqual({ kind: 'invite', value: 'AbCdEf12' });
    const place = page.locator('[data-shell="chat-preview"]');
    await expect.poll(() => place.getAttribute('data-preview-kind')).toBe('invite');
    expect(await place.getAttribute('data-preview-value')).toBe('AbCdEf12');
  });
});

describe("the wizard's script", () => {
  it('is loaded by a signed-out page only', async () => {
    const scripts: string[][] = [];
    const names = (list: string[]) =>
      list.map((path) => path.replace(/^\/assets\/|-[\w-]{8}\.js$/g, ''));
    const watch = (context: BrowserContext) => {
      context.on('page', (page) => scripts.push(loadedScripts(page)));
    };
    const signedOut = await suite.open({ prepare: watch });
    await view(signedOut.page, 'auth');
    await expect.poll(() => names(scripts[0]!)).toContain('AuthWizard');
    const signedIn = await suite.open({ signedIn: true, prepare: watch });
    await waitForSession(signedIn.page, 'ready');
    expect(names(scripts[1]!)).not.toContain('AuthWizard');
  });
});

describe('screenshots', () => {
  it.each([
    ['wide', 'light', WIDE],
    ['wide', 'dark', WIDE],
    ['compact', 'light', COMPACT],
    ['compact', 'dark', COMPACT],
  ] as const)('of every step, %s and %s', async (layout, theme, viewport) => {
    await server.control('PUT', 'otp-delivery', { channel: 'asked' });
    const { page }: AppPage = await suite.open({ viewport, settings: { theme }, locale: 'ru-RU' });
    const name = (what: string) => `${what}-${layout}-${theme}`;
    await view(page, 'auth');
    await shot(page, name('welcome'));
    await button(page, 'Начать').click();
    await numberField(page).pressSequentially('9123456709');
    await shot(page, name('phone'));
    await page.getByRole('button', { name: /^Страна: / }).click();
    await shot(page, name('country-picker'));
    await page.keyboard.press('Escape');
    await button(page, 'Получить код').click();
    await atStep(page, 'code');
    await shot(page, name('code'));
    await typeCode(page, '+79123456709');
    await atStep(page, 'profile');
    await page.getByLabel('Имя', { exact: true }).fill('Алиса');
    await page.getByLabel('Имя пользователя').fill('alice_shot');
    await expect.poll(() => page.getByText('Отличное имя — свободно').count()).toBe(1);
    await shot(page, name('profile'));
    await button(page, 'Готово').click();
    await atStep(page, 'done');
    await shot(page, name('done'));
    await waitForSession(page, 'ready');
  });
});
