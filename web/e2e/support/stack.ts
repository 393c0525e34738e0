// Starts what the end-to-end tests run against: the devserver with its control API, and the
// test page built for that server and served on 127.0.0.1, deep links included. Everything binds
// to loopback.
import { resolve } from 'node:path';
import { startDevserverProcess } from '../../../devserver/src/testing/process';
import { servePage } from './servePage';

const PAGE_ROOT = resolve(import.meta.dirname, '../page');

export interface Stack {
  apiUrl: string;
  pageUrl: string;
  stop(): Promise<void>;
}

export async function startStack(): Promise<Stack> {
  const devserver = await startDevserverProcess();
  try {
    const page = await servePage({ root: PAGE_ROOT, apiUrl: devserver.url, deepLinks: true });
    return {
      apiUrl: devserver.url,
      pageUrl: page.url,
      async stop() {
        await page.stop();
        await devserver.stop();
      },
    };
  } catch (failure) {
    await devserver.stop();
    throw failure;
  }
}
