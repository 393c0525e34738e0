import { z } from 'zod';
import { integerSchema, timestampSchema, uuidSchema } from './primitives';

/** How long a call rings. */
export const CALL_RING_TIMEOUT_SEC = 45;

export const callKindSchema = z.enum(['audio', 'video']);

export type CallKind = z.infer<typeof callKindSchema>;

export const callSchema = z.object({
  id: uuidSchema,
  chatId: uuidSchema,
  kind: callKindSchema,
  startedBy: uuidSchema,
  startedAt: timestampSchema,
  /** Users connected to the call now, on any of their devices. */
  participants: z.array(uuidSchema),
});

export type Call = z.infer<typeof callSchema>;

export const startCallBodySchema = z.object({ kind: callKindSchema.default('audio') });

export type StartCallBody = z.infer<typeof startCallBodySchema>;
export type StartCallBodyInput = z.input<typeof startCallBodySchema>;

export const callJoinResponseSchema = z.object({
  call: callSchema,
  /** The LiveKit media server's signalling address (wss). */
  url: z.string(),
  /** The LiveKit access token. */
  token: z.string(),
});

export type CallJoinResponse = z.infer<typeof callJoinResponseSchema>;

export const callsStateResponseSchema = z.object({
  /** The server has calls configured. */
  enabled: z.boolean(),
  /** The calls going on in the user's chats. */
  calls: z.array(callSchema),
});

export type CallsStateResponse = z.infer<typeof callsStateResponseSchema>;

/** The JSON body of the system message written when a call ends. */
export const callSystemPayloadSchema = z.object({
  action: z.literal('call'),
  kind: callKindSchema,
  durationSec: integerSchema.min(0),
  missed: z.boolean(),
});

export type CallSystemPayload = z.infer<typeof callSystemPayloadSchema>;
