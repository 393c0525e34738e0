// The sign-in wizard: one card whose steps slide in from the side they come from, with the
// progress dots above them. The session store can override the wizard's own step: a pending
// two-step challenge or an incomplete profile decide what shows.
import type { Me } from '@kelo/shared';
import { AnimatePresence, motion } from 'motion/react';
import { useEffect, useRef, useState } from 'react';
import { keys } from '../../lib/cache';
import { cn } from '../../lib/format';
import { services } from '../../lib/services';
import { useSession } from '../../stores';
import { CodeStep } from './CodeStep';
import { DoneStep } from './DoneStep';
import { PhoneStep } from './PhoneStep';
import { ProfileStep } from './ProfileStep';
import { directionTo, effectiveStep, progressDots, type CodeState, type Step } from './steps';
import { TwoFactorStep } from './TwoFactorStep';
import { WelcomeStep } from './WelcomeStep';

/** How long "Всё готово!" shows before the messenger opens. */
export const DONE_DELAY_MS = 1100;

const SLIDE = {
  enter: (direction: number) => ({ x: direction * 48, opacity: 0 }),
  center: { x: 0, opacity: 1 },
  exit: (direction: number) => ({ x: direction * -48, opacity: 0 }),
};

export default function AuthWizard() {
  const status = useSession((state) => state.status);
  const challenge = useSession((state) => state.twoFactorChallenge);
  const [raw, setRaw] = useState<Step>('welcome');
  const [codeState, setCodeState] = useState<CodeState | null>(null);
  const step = effectiveStep(raw, status, challenge);
  // The slide's direction follows every change of the step shown, also the session's.
  const [shown, setShown] = useState({ step, direction: 1 });
  if (shown.step !== step) setShown({ step, direction: directionTo(step, shown.step) });

  const handOver = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(handOver.current), []);

  // Onboarding and signed-out share this wizard, so a sign-out (a revoked session, a refused
  // refresh) does not rebuild it: it starts over here, and the hand-over is called off.
  const [lastStatus, setLastStatus] = useState(status);
  if (lastStatus !== status) {
    setLastStatus(status);
    if (status === 'signedOut') {
      setRaw('welcome');
      setCodeState(null);
    }
  }
  useEffect(() => {
    if (status === 'signedOut') clearTimeout(handOver.current);
  }, [status]);

  const saved = (me: Me) => {
    setRaw('done');
    handOver.current = setTimeout(() => {
      services().queryClient.setQueryData(keys.me, me);
      useSession.getState().setMe(me);
    }, DONE_DELAY_MS);
  };
  const toProfile = () => setRaw('profile');

  const content = (() => {
    switch (step) {
      case 'welcome':
        return <WelcomeStep onStart={() => setRaw('phone')} />;
      case 'phone':
        return (
          <PhoneStep
            codeState={codeState}
            onBack={() => setRaw('welcome')}
            onSent={(state) => {
              setCodeState(state);
              setRaw('code');
            }}
          />
        );
      case 'code':
        // Only reached with a code sent.
        return codeState ? (
          <CodeStep
            codeState={codeState}
            onChangeNumber={() => setRaw('phone')}
            onResent={setCodeState}
            onNeedsProfile={toProfile}
          />
        ) : null;
      case 'twofactor':
        return <TwoFactorStep onBack={() => setRaw('phone')} onNeedsProfile={toProfile} />;
      case 'profile':
        return <ProfileStep onSaved={saved} />;
      case 'done':
        return <DoneStep />;
    }
  })();

  const dots = progressDots(step, challenge !== null);
  return (
    <div className="aurora relative flex h-full w-full flex-col overflow-x-hidden overflow-y-auto">
      <div data-drag-region className="absolute inset-x-0 top-0 h-10" />
      <main className="m-auto w-full max-w-[440px] px-4 py-12 sm:px-0">
        <div className="rounded-[28px] border border-border bg-surface p-6 shadow-lift sm:p-8">
          {dots.length > 0 && (
            <div aria-hidden className="mb-5 flex justify-center gap-1.5">
              {dots.map((dot) => (
                <motion.span
                  key={dot.step}
                  data-dot={dot.step}
                  className={cn('h-2 rounded-full', dot.lit ? 'bg-accent' : 'bg-border-strong')}
                  initial={false}
                  animate={{ width: dot.wide ? 28 : 8 }}
                  transition={{ type: 'spring', stiffness: 420, damping: 32 }}
                />
              ))}
            </div>
          )}
          <AnimatePresence mode="wait" initial={false} custom={shown.direction}>
            <motion.div
              key={step}
              // The step whose content is on screen (the leaving one until it has slid out).
              data-step={step}
              custom={shown.direction}
              variants={SLIDE}
              initial="enter"
              animate="center"
              exit="exit"
              transition={{ duration: 0.22, ease: [0.22, 1, 0.36, 1] }}
            >
              {content}
            </motion.div>
          </AnimatePresence>
        </div>
      </main>
    </div>
  );
}
