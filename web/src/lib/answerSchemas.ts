// Answer schemas of the few endpoints whose answers the wire contract does not describe as the
// page reads them. Nested records use the contract's own schemas.
import {
  idSchema,
  messageSchema,
  otpRequestResponseSchema,
  reactionSummarySchema,
} from '@kelo/shared';
import { z } from 'zod';

/** The Google start answer: its `authUrl` need only be text. */
export const googleStartAnswer = z.object({ authUrl: z.string() });

export const usernameAvailableAnswer = z.object({ available: z.boolean() });

export const emailLinkAnswer = z.object({ sent: z.boolean() });

/** Either step is accepted at both stages of a phone change. */
export const phoneChangeStepAnswer = z.object({
  changeId: idSchema,
  step: z.enum(['confirm_old', 'confirm_new']),
  otp: otpRequestResponseSchema,
});

export type PhoneChangeStepAnswer = z.infer<typeof phoneChangeStepAnswer>;
export type PhoneChangeStep = PhoneChangeStepAnswer['step'];

export const forwardAnswer = z.object({ items: z.array(messageSchema) });

export const reactionsAnswer = z.object({ reactions: z.array(reactionSummarySchema) });
