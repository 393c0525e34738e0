// The chat list bench page: `?mode=app` shows the application's list, `?mode=floor` the plain
// rows it is measured against; without a mode the page stays empty. Either loads only its own
// code, gets the same thousand chats from the same transport once told to answer, and publishes
// what the runner drives as `window.keloChatList`.
import { deferred, FakeTransport, json } from '../../../web/src/testing/fakeTransport';
import type { HttpResponse } from '../../../web/src/platform';
import { publishTestPage } from '../../../web/e2e/support/testPage';
import { benchChats } from './chats';
import type { ChatListBench } from './measure';

const mode = new URLSearchParams(location.search).get('mode');

async function start(): Promise<ChatListBench> {
  // The answer's text is made before anything is timed; reading it is part of what is timed.
  const answer = json(200, { chats: benchChats() });
  const held = deferred<HttpResponse>();
  const transport = new FakeTransport().on('GET /v1/chats', () => held.promise);
  const release = () => held.resolve(answer);
  if (mode === 'floor') {
    const { startFloor } = await import('./floor');
    return startFloor(transport, release);
  }
  const { startApp } = await import('./app');
  return startApp(transport, release);
}

declare global {
  interface Window {
    keloChatList?: ChatListBench;
  }
}

if (mode === 'app' || mode === 'floor') publishTestPage('keloChatList', start);
