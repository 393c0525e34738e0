// The chat info bench page: `?mode=app` shows the application's info panel, `?mode=floor` the
// plain lists it is measured against; without a mode the page stays empty. Either loads only its
// own code, gets the same group and media pages from the same transport, the group's details and
// the first media page once told to answer, and publishes what the runner drives as
// `window.keloInfo`.
import { publishTestPage } from '../../../web/e2e/support/testPage';
import type { HttpResponse } from '../../../web/src/platform';
import { deferred, FakeTransport, json } from '../../../web/src/testing/fakeTransport';
import { GROUP, groupDetails, mediaPage, photoIds, thumbnailBytes } from './data';
import type { InfoBench } from './measure';

const mode = new URLSearchParams(location.search).get('mode');

async function start(): Promise<InfoBench> {
  const picture = await thumbnailBytes();
  // The answers' texts are made before anything is timed; reading them is part of what is timed.
  const details = json(200, groupDetails());
  const heldDetails = deferred<HttpResponse>();
  const heldFirstPage = deferred<HttpResponse>();
  const transport = new FakeTransport()
    .on(`GET /v1/chats/${GROUP.id}`, () => heldDetails.promise)
    .on(`GET /v1/chats/${GROUP.id}/media`, (request) => {
      const before = new URL(request.url).searchParams.get('before');
      return before === null ? heldFirstPage.promise : json(200, mediaPage(before));
    });
  const answered = new Set([`GET /v1/chats/${GROUP.id}`, `GET /v1/chats/${GROUP.id}/media`]);
  for (const id of photoIds()) {
    answered.add(`GET /v1/attachments/${id}/url`);
    transport.on(`GET /v1/attachments/${id}/url`, () =>
      json(200, { url: `http://127.0.0.1:9/files/${id}`, expiresInSec: 3600 }),
    );
  }
  const firstPage = json(200, mediaPage(null));
  const release = () => {
    heldDetails.resolve(details);
    heldFirstPage.resolve(firstPage);
  };
  const bench =
    mode === 'floor'
      ? (await import('./floor')).startFloor(transport, release, picture)
      : await (await import('./app')).startApp(transport, release, picture);
  // A request the transport has no answer for would measure an error state, not the panel.
  const unanswered = () =>
    transport.requests
      .map((request) => `${request.method} ${new URL(request.url).pathname}`)
      .filter((key) => !answered.has(key));
  return { ...bench, unanswered };
}

declare global {
  interface Window {
    keloInfo?: InfoBench;
  }
}

if (mode === 'app' || mode === 'floor') publishTestPage('keloInfo', start);
