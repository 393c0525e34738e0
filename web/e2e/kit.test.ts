// The component kit in Chromium, on its gallery page: the theme tokens and accents as computed,
// the dialog's bounds, the breakpoints of the stylesheet against the layout hooks, remote
// avatars on both platforms, and screenshots of the gallery.
import { mkdir } from 'node:fs/promises';
import { resolve } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import {
  afterAll,
  afterEach,
  beforeAll,
  describe,
  expect,
  inject,
  it,
  onTestFinished,
} from 'vitest';
import { launchChromium, loopbackOnly, openTestPage } from './support/browser';
import { attachDesktopHost } from './support/desktopHost';
import type { HostStandIn } from './support/hostStandIn';
import { servePage, type ServedPage } from './support/servePage';
import { stillScreenshot } from './support/stillScreenshot';

const KIT_ROOT = resolve(import.meta.dirname, 'kitPage');
const SCREENSHOTS = resolve(import.meta.dirname, '../../.test-artifacts/screenshots');
const WIDE = { width: 1240, height: 820 };
const SMALL = { width: 380, height: 560 };

let browser: Browser;
let served: ServedPage;

beforeAll(async () => {
  browser = await launchChromium();
  served = await servePage({ root: KIT_ROOT, apiUrl: inject('apiUrl') });
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

interface KitOptions {
  viewport?: { width: number; height: number };
  desktop?: boolean;
}

async function openKit(
  options: KitOptions = {},
): Promise<{ context: BrowserContext; page: Page; host: HostStandIn | undefined }> {
  const context = await browser.newContext({ viewport: options.viewport ?? WIDE });
  await loopbackOnly(context);
  const host = options.desktop ? await attachDesktopHost(context) : undefined;
  const page = await context.newPage();
  await openTestPage(page, served.url, 'keloKit');
  return { context, page, host };
}

/** One gallery page for the tests of a block; each test leaves the root attributes as found. */
function sharedKit(options: KitOptions = {}): () => Page {
  let opened: Awaited<ReturnType<typeof openKit>> | undefined;
  beforeAll(async () => {
    opened = await openKit(options);
  });
  afterAll(async () => {
    await opened?.context.close();
  });
  afterEach(async () => {
    await opened?.page.setViewportSize(options.viewport ?? WIDE);
    await opened?.page.evaluate(() => {
      for (const name of ['data-accent', 'data-font'])
        document.documentElement.removeAttribute(name);
      document.documentElement.setAttribute('data-theme', 'light');
    });
  });
  return () => {
    if (!opened) throw new Error('the gallery did not open');
    return opened.page;
  };
}

const setRoot = (page: Page, attributes: Record<string, string | null>) =>
  page.evaluate((values) => {
    const root = document.documentElement;
    for (const [name, value] of Object.entries(values)) {
      if (value === null) root.removeAttribute(name);
      else root.setAttribute(name, value);
    }
  }, attributes);

const rootToken = (page: Page, name: string) =>
  page.evaluate(
    (token) => getComputedStyle(document.documentElement).getPropertyValue(token).trim(),
    name,
  );

describe('the theme tokens', () => {
  const kit = sharedKit();

  it.each([
    ['light', null, { '--bg': '#f6f5fb', '--accent': '#5b3fe0', '--ring': '#6d4aff' }],
    ['dark', null, { '--bg': '#0f0e15', '--accent': '#a996ff', '--surface-2': '#1f1d2a' }],
    ['light', 'blue', { '--accent': '#2563eb', '--accent-from': '#3e8bf2', '--ring': '#3b82f6' }],
    ['dark', 'blue', { '--bg': '#0f0e15', '--accent': '#7cb4ff', '--accent-soft': '#60a5fa2e' }],
    ['dark', 'green', { '--accent': '#5ee0a0', '--accent-to': '#0f9d8a' }],
    ['light', 'pink', { '--accent': '#d63a8e', '--accent-from': '#ec5ca8' }],
    ['dark', 'orange', { '--accent': '#ffad74', '--ring': '#ffad74' }],
  ])('theme %s with accent %s computes %j', async (theme, accent, tokens) => {
    const page = kit();
    await setRoot(page, { 'data-theme': theme, 'data-accent': accent });
    for (const [name, value] of Object.entries(tokens)) {
      expect(await rootToken(page, name), name).toBe(value);
    }
    const scheme = await page.evaluate(
      () => getComputedStyle(document.documentElement).colorScheme,
    );
    expect(scheme).toBe(theme);
  });

  it('paints views through the tokens: the page background and the primary button follow them', async () => {
    const page = kit();
    const paint = () =>
      page.evaluate(() => ({
        body: getComputedStyle(document.body).backgroundColor,
        button: getComputedStyle(
          [...document.querySelectorAll('button')].find((b) => b.textContent === 'Продолжить')!,
        ).backgroundImage,
      }));
    expect(await paint()).toMatchObject({ body: 'rgb(246, 245, 251)' });
    expect((await paint()).button).toContain('rgb(115, 87, 246)');
    await setRoot(page, { 'data-theme': 'dark', 'data-accent': 'green' });
    expect(await paint()).toMatchObject({ body: 'rgb(15, 14, 21)' });
    expect((await paint()).button).toContain('rgb(34, 196, 122)');
  });

  it.each([
    [null, '15px'],
    ['sm', '13.5px'],
    ['lg', '17px'],
  ])('message text with data-font %s is %s', async (font, size) => {
    const page = kit();
    await setRoot(page, { 'data-font': font });
    const measured = await page.evaluate(
      () => getComputedStyle(document.querySelector('.text-message')!).fontSize,
    );
    expect(measured).toBe(size);
  });
});

// At most 440 px (880 wide), 24 px narrower than a small window, at most min(86 %, 760 px) tall.
describe.each([
  [
    WIDE,
    [
      ['Диалог', 440, undefined],
      ['Широкий диалог', 880, undefined],
      ['Длинный диалог', 440, Math.min(0.86 * WIDE.height, 760)],
    ],
  ],
  [
    SMALL,
    [
      ['Диалог', SMALL.width - 24, undefined],
      ['Широкий диалог', SMALL.width - 24, undefined],
      ['Длинный диалог', SMALL.width - 24, 0.86 * SMALL.height],
    ],
  ],
] as const)('the dialog in a window of %j', (viewport, cases) => {
  const kit = sharedKit({ viewport });

  it.each(cases)('"%s" is %i px wide', async (opener, width, height) => {
    const page = kit();
    await page.getByRole('button', { name: opener, exact: true }).click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    // The dialog scales in; its size is read once the animation has settled, however long a
    // busy machine takes.
    await expect.poll(async () => Math.round((await dialog.boundingBox())?.width ?? 0)).toBe(width);
    await dialog.evaluate((element) =>
      Promise.all(element.getAnimations({ subtree: true }).map((animation) => animation.finished)),
    );
    const box = (await dialog.boundingBox())!;
    expect(Math.round(box.x + box.width / 2)).toBe(Math.round(viewport.width / 2));
    if (height !== undefined) expect(box.height).toBeCloseTo(height, 0);
    else expect(box.height).toBeLessThan(Math.min(0.86 * viewport.height, 760));
    // Without a description the title describes the dialog.
    const description = await dialog.evaluate(
      (element) =>
        document.getElementById(element.getAttribute('aria-describedby') ?? '')?.textContent,
    );
    expect(description).toBeTruthy();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });
});

describe('the width breakpoints', () => {
  const kit = sharedKit();

  it.each([
    [639, 'compact', { compact: 'true', desktop: 'false' }],
    [640, 'wide', { compact: 'false', desktop: 'false' }],
    [1023, 'wide', { compact: 'false', desktop: 'false' }],
    [1024, 'desktop', { compact: 'false', desktop: 'true' }],
  ])('at %i px the stylesheet shows %s and the hooks agree', async (width, shown, hooks) => {
    const page = kit();
    await page.setViewportSize({ width, height: 800 });
    const probe = page.getByTestId('layout-probe');
    await page.waitForFunction((wanted) => {
      const probe = document.querySelector<HTMLElement>('[data-testid=layout-probe]');
      return probe?.dataset.compact === wanted.compact && probe.dataset.desktop === wanted.desktop;
    }, hooks);

    const visible = await probe.evaluate((element) =>
      [...element.querySelectorAll<HTMLElement>('[data-css]')]
        .filter((span) => getComputedStyle(span).display !== 'none')
        .map((span) => span.dataset.css),
    );
    expect(visible).toEqual([shown]);
    expect({
      compact: await probe.getAttribute('data-compact'),
      desktop: await probe.getAttribute('data-desktop'),
    }).toEqual(hooks);
  });
});

describe('remote avatars', () => {
  const pictures = (page: Page) =>
    page
      .getByTestId('remote-avatars')
      .locator('img')
      .evaluateAll((images) => images.map((image) => (image as HTMLImageElement).src));

  it('on the desktop come through the host once, as an object URL', async () => {
    const { context, page, host } = await openKit({ desktop: true });
    onTestFinished(() => context.close());
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid=remote-avatars] img').length === 2,
    );
    const srcs = await pictures(page);
    expect(srcs[0]).toMatch(/^blob:/);
    expect(srcs[1]).toBe(srcs[0]);
    expect(host?.called('net_download').map((call) => call.args.url)).toEqual([
      new URL('avatar.png', served.url).href,
    ]);
    // The picture decoded: the image shows rather than falling back to the initials.
    const decoded = await page
      .getByTestId('remote-avatars')
      .locator('img')
      .first()
      .evaluate((image: HTMLImageElement) => image.decode().then(() => image.naturalWidth));
    expect(decoded).toBe(128);
  });

  it('in a browser are the URL itself', async () => {
    const { context, page } = await openKit();
    onTestFinished(() => context.close());
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid=remote-avatars] img').length === 2,
    );
    const url = new URL('avatar.png', served.url).href;
    expect(await pictures(page)).toEqual([url, url]);
    expect(await page.evaluate(() => window.keloKit?.kind)).toBe('web');
  });
});

describe.each([
  ['wide', WIDE],
  ['compact', { width: 380, height: 820 }],
] as const)('the gallery, %s', (layout, viewport) => {
  const kit = sharedKit({ viewport });

  it.each(['light', 'dark'])('in the %s theme is saved as a screenshot', async (theme) => {
    const page = kit();
    await setRoot(page, { 'data-theme': theme });
    await page.getByTestId('remote-avatars').locator('img').first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    // Fonts and pictures in place, animations at rest.
    await mkdir(SCREENSHOTS, { recursive: true });
    await stillScreenshot(page, resolve(SCREENSHOTS, `kit-${theme}-${layout}.png`), {
      fullPage: true,
    });
    // The Inter face carries the Cyrillic text.
    expect(await page.evaluate(() => document.fonts.check('15px "Inter Variable"', 'Привет'))).toBe(
      true,
    );
  });
});

describe('the dialogs and toasts', () => {
  const kit = sharedKit();

  it.each(['Диалог', 'Широкий диалог', 'Длинный диалог'])(
    '"%s" stays centred while it opens, and its body scrolls when long',
    async (name) => {
      const page = kit();
      await page.getByRole('button', { name, exact: true }).click();
      const opening = await page.evaluate(async () => {
        const dialog = document.querySelector<HTMLElement>('[role=dialog]')!;
        const frames: { dx: number; dy: number; translate: string }[] = [];
        const sample = () => {
          const box = dialog.getBoundingClientRect();
          frames.push({
            dx: box.left + box.width / 2 - innerWidth / 2,
            dy: box.top + box.height / 2 - innerHeight / 2,
            translate: getComputedStyle(dialog).translate,
          });
        };
        let done = false;
        const ended = Promise.all(dialog.getAnimations().map((a) => a.finished)).then(() => {
          done = true;
        });
        while (!done) {
          sample();
          await Promise.race([ended, new Promise((next) => requestAnimationFrame(next))]);
        }
        sample();
        const body = dialog.querySelector('header + div')!;
        return {
          frames,
          height: dialog.getBoundingClientRect().height,
          limit: Math.min(innerHeight * 0.86, 760),
          scrolls: body.scrollHeight > body.clientHeight,
        };
      });
      // Only the rise of the opening animation (6 px) moves it; no translate that an animated
      // transform could drop.
      for (const frame of opening.frames) {
        expect(Math.abs(frame.dx)).toBeLessThanOrEqual(1);
        expect(Math.abs(frame.dy)).toBeLessThanOrEqual(7);
        expect(frame.translate).toBe('none');
      }
      expect(Math.abs(opening.frames.at(-1)!.dy)).toBeLessThanOrEqual(1);
      expect(opening.height).toBeLessThanOrEqual(opening.limit + 1);
      expect(opening.scrolls).toBe(name === 'Длинный диалог');
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    },
  );

  it('are saved as screenshots in both themes', async () => {
    const page = kit();
    await mkdir(SCREENSHOTS, { recursive: true });
    for (const theme of ['light', 'dark']) {
      await setRoot(page, { 'data-theme': theme });
      await page.getByRole('button', { name: 'Опасное подтверждение' }).click();
      await page.getByRole('dialog').waitFor();
      // The confirm button, not "Отмена", has the focus.
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Удалить');
      await page.evaluate(() => {
        window.keloKit?.toast('Нет соединения с сервером', 'error');
        window.keloKit?.toast('Профиль сохранён', 'success');
      });
      await stillScreenshot(page, resolve(SCREENSHOTS, `kit-${theme}-confirm.png`));
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      await page.getByRole('button', { name: /^Сервер: / }).click();
      await page.getByRole('textbox', { name: 'URL API' }).fill('api.example');
      await page.getByRole('button', { name: 'Сохранить' }).click();
      await expect
        .poll(() => page.getByRole('alert').textContent())
        .toBe('Укажите адрес вида https://api.example.com');
      await stillScreenshot(page, resolve(SCREENSHOTS, `kit-${theme}-server.png`));
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    }
  });
});
