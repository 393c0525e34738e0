// The desktop platform for a browser context: the Node stand-in of the host behind a fake bridge
// that reports one fixed Linux machine.
import type { BrowserContext } from 'playwright-core';
import { injectFakeBridge } from './fakeBridge';
import { HostStandIn } from './hostStandIn';

export async function attachDesktopHost(context: BrowserContext): Promise<HostStandIn> {
  const host = new HostStandIn();
  await host.attach(context);
  await injectFakeBridge(context, {
    platform: 'linux',
    version: '6.1.0',
    arch: 'x86_64',
    family: 'unix',
    locale: 'ru-RU',
  });
  return host;
}
