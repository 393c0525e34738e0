// The wizard's steps: which one shows, which way the slide goes and how the progress dots look.
import type { OtpRequestResponse } from '@kelo/shared';
import type { SessionStatus } from '../../stores/session';

export type Step = 'welcome' | 'phone' | 'code' | 'twofactor' | 'profile' | 'done';

/** The order of the steps; `done` stands after all of them. */
export const STEPS: readonly Step[] = ['welcome', 'phone', 'code', 'twofactor', 'profile'];

function rank(step: Step): number {
  const index = STEPS.indexOf(step);
  return index < 0 ? STEPS.length : index;
}

/** The step shown: the session's state overrides the wizard's own until it is done. */
export function effectiveStep(
  raw: Step,
  status: SessionStatus,
  twoFactorChallenge: string | null,
): Step {
  if (raw === 'done') return raw;
  if (status === 'onboarding') return 'profile';
  if (twoFactorChallenge !== null) return 'twofactor';
  return raw;
}

/** +1 when `target` stands at or after `current`, else -1. */
export function directionTo(target: Step, current: Step): 1 | -1 {
  return rank(target) >= rank(current) ? 1 : -1;
}

export interface Dot {
  step: Step;
  /** The dot of the step shown. */
  wide: boolean;
  /** Reached: the step shown or an earlier one. */
  lit: boolean;
}

/** The progress dots above a step; none on the welcome and done steps. */
export function progressDots(step: Step, challengePending: boolean): Dot[] {
  if (step === 'welcome' || step === 'done') return [];
  const steps: Step[] = [
    'phone',
    'code',
    ...(challengePending ? ['twofactor' as const] : []),
    'profile',
  ];
  return steps.map((dot) => ({ step: dot, wide: dot === step, lit: rank(dot) <= rank(step) }));
}

/** The last code that was sent: to which number, the server's answer and when it came. */
export interface CodeState {
  /** E.164. */
  phone: string;
  otp: OtpRequestResponse;
  /** The local clock (ms) when the answer arrived. */
  sentAt: number;
}
