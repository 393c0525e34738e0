// The calls bench's page: the real call screen over `createServices`, its server a
// `FakeTransport` and its media server the scripted room. A call is started the way the header
// starts one; the driver (run.ts) then fills the room and calls what `window.keloBench` offers.
import '../../../web/src/styles/index.css';
import type { CallParticipant } from '../../../web/src/lib/calls';
import { QueryClientProvider } from '@tanstack/react-query';
import { useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { configureCalls, startCall, useCall } from '../../../web/src/lib/calls';
import { createQueryClient } from '../../../web/src/lib/queryClient';
import { createServices } from '../../../web/src/lib/services';
import { createWebPlatform } from '../../../web/src/platform/web';
import { useSession } from '../../../web/src/stores';
import { CallScreen } from '../../../web/src/features/calls/CallScreen';
import { chat, chatId, ME_ID, PEER_ID } from '../../../web/src/testing/chatFixtures';
import { FakeRoomClient } from '../../../web/src/testing/fakeRoom';
import { failure, FakeTransport, json } from '../../../web/src/testing/fakeTransport';
import { ME } from '../../../web/src/testing/fixtures';
import { TooltipProvider } from '../../../web/src/ui';

const CHAT = chatId(2);

export interface SpeakerFigures {
  /** Per speaker change: the engine's event handling with its sync (synchronous part). */
  syncMs: number;
  /** Per speaker change: from the event to React's commit of the screen (no frame painted). */
  totalMs: number;
  /** Per change: the same lists put into the store directly, to React's commit. */
  storeOnlyMs: number;
}

declare global {
  interface Window {
    keloBench?: {
      ready: () => Promise<void>;
      fill: (participants: number) => Promise<number>;
      speakers: (changes: number) => Promise<SpeakerFigures>;
    };
  }
}

const rooms = new FakeRoomClient();
rooms.local = { identity: `${ME_ID}.web`, name: ME.displayName };
configureCalls({ roomClient: rooms.load });

const call = {
  id: '0191f3a2-7c1e-7a10-8d00-000000000001',
  chatId: CHAT,
  kind: 'audio' as const,
  startedBy: ME_ID,
  startedAt: new Date().toISOString(),
  participants: [ME_ID],
};
const transport = new FakeTransport();
transport
  .on('GET /v1/chats', () => json(200, { chats: [chat(2, { type: 'group', title: 'Команда' })] }))
  .on(`GET /v1/chats/${CHAT}`, () => failure(404, 'not_found'))
  .on('GET /v1/calls', () => json(200, { enabled: true, calls: [] }))
  .on(`POST /v1/chats/${CHAT}/call`, () =>
    json(200, { call, url: 'wss://127.0.0.1:9/', token: 'bench' }),
  );
const platform = { ...createWebPlatform(), http: transport.send };
const queryClient = createQueryClient();
// Nobody listens on port 9: nothing leaves the page but the fake's answers.
createServices(platform, queryClient, undefined, { apiUrl: 'http://127.0.0.1:9' });
useSession.getState().setMe(ME);
/** When React last committed a change of the active call (after the call screen's DOM). */
let committedAt = 0;
function CommitProbe() {
  const active = useCall((state) => state.active);
  useLayoutEffect(() => {
    committedAt = performance.now();
  }, [active]);
  return null;
}

createRoot(document.getElementById('root')!).render(
  <QueryClientProvider client={queryClient}>
    <TooltipProvider>
      <CallScreen />
      <CommitProbe />
    </TooltipProvider>
  </QueryClientProvider>,
);

/** A later task: the store's subscribers have rendered, React has committed, a frame may pass. */
const channel = new MessageChannel();
const committed = () =>
  new Promise<void>((resolve) => {
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });

const remoteIds = (count: number) =>
  Array.from({ length: count }, (_, n) => `${n === 0 ? PEER_ID : `guest-${n}`}.web`);

window.keloBench = {
  async ready() {
    await startCall(CHAT, 'audio');
    while (!document.querySelector('[data-call-grid]')) await committed();
  },
  async fill(participants) {
    for (const identity of remoteIds(participants - 1)) {
      rooms.room.join(identity, { name: `Участник ${identity.slice(0, 6)}` });
    }
    await committed();
    return document.querySelectorAll('[data-call-grid] [role="group"]').length;
  },
  async speakers(changes) {
    const { room } = rooms;
    const speakers = [
      room.localParticipant.identity,
      ...room.remoteParticipants.map((p) => p.identity),
    ];
    // The two paths take turns, so both run equally warm: a speaker change through the engine,
    // then the list of the change before it put into the store directly (both change the
    // speaker shown by one participant).
    let syncMs = 0;
    let totalMs = 0;
    let storeOnlyMs = 0;
    let previous: CallParticipant[] = useCall.getState().active!.participants;
    for (let change = 0; change < changes; change += 1) {
      let before = performance.now();
      room.speak(speakers[change % speakers.length]!);
      syncMs += performance.now() - before;
      const built = useCall.getState().active!.participants;
      await committed();
      totalMs += committedAt - before;
      before = performance.now();
      useCall.getState().patchActive({ participants: previous });
      await committed();
      storeOnlyMs += committedAt - before;
      previous = built;
    }
    return {
      syncMs: syncMs / changes,
      totalMs: totalMs / changes,
      storeOnlyMs: storeOnlyMs / changes,
    };
  },
};
