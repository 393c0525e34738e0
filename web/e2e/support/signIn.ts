import type { Page } from 'playwright-core';
import type { ControlClient } from '../../../devserver/src/testing/controlClient';

/**
 * Signs in through the page's own REST client with a one-time code and adopts the tokens.
 * Gives the refresh token so a test can look for it where it must not be.
 */
export async function signIn(page: Page, server: ControlClient, phone: string): Promise<string> {
  const { requestId } = await page.evaluate(async (phone) => {
    const kelo = window.kelo!;
    const { deviceId } = await kelo.deviceInfo();
    return kelo.api.auth.requestOtp({ phone, deviceId });
  }, phone);
  const code = await server.lastCode(phone);
  return page.evaluate(
    async ({ requestId, phone, code }) => {
      const kelo = window.kelo!;
      const result = await kelo.api.auth.verifyOtp({
        requestId,
        phone,
        code,
        device: await kelo.deviceInfo(),
      });
      if (!('tokens' in result)) throw new Error('a second factor was asked for');
      await kelo.session.adopt(result.tokens);
      return result.tokens.refreshToken;
    },
    { requestId, phone, code },
  );
}
