// Participants and video tracks as the call store holds them, for the call screens' tests.
import type { CallParticipant, MediaTrack } from '../lib/calls';

/** A remote participant with a microphone on; the user id is the identity before its ".". */
export function participant(
  identity: string,
  fields: Partial<CallParticipant> = {},
): CallParticipant {
  return {
    identity,
    userId: identity.split('.')[0]!,
    name: '',
    isLocal: false,
    speaking: false,
    micOn: true,
    camera: undefined,
    screen: undefined,
    screenHasAudio: false,
    quality: 'good',
    ...fields,
  };
}

/** A video track that plays nowhere. */
export function videoTrack(id: string): MediaTrack {
  return {
    kind: 'video',
    id,
    attach: (element) => element ?? document.createElement('video'),
    detach: () => {},
  };
}
