// The first page: what the messenger is, "Начать", and the Google sign-in.
import { Lock, Sparkles, Zap } from 'lucide-react';
import { motion } from 'motion/react';
import { useEffect, useState, type ReactNode } from 'react';
import { humanError } from '../../lib/humanError';
import { onGoogleReturnFailed, startGoogleSignIn } from '../../lib/links';
import { useSession } from '../../stores';
import { Button, LogoMark, ServerButton } from '../../ui';
import { FieldError } from './parts';

const FEATURES: { icon: ReactNode; title: string; text: string }[] = [
  {
    icon: <Lock aria-hidden />,
    title: 'Сквозное шифрование',
    text: 'Личные чаты защищены ключами на ваших устройствах',
  },
  {
    icon: <Zap aria-hidden />,
    title: 'Мгновенно',
    text: 'Сообщения, статусы и «печатает…» в реальном времени',
  },
  {
    icon: <Sparkles aria-hidden />,
    title: 'Красиво везде',
    text: 'macOS, Android и Windows — один аккаунт',
  },
];

export function WelcomeStep({ onStart }: { onStart: () => void }) {
  const revoked = useSession((state) => state.signedOutReason === 'session_revoked');
  // Busy from the start until the step is left or the return failed: the system browser has
  // Google's page now.
  const [googleBusy, setGoogleBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => onGoogleReturnFailed(() => setGoogleBusy(false)), []);

  const google = () => {
    setError(null);
    setGoogleBusy(true);
    startGoogleSignIn('login').catch((failure: unknown) => {
      setGoogleBusy(false);
      setError(humanError(failure));
    });
  };

  return (
    <div className="flex flex-col items-center">
      <motion.div
        animate={{ y: [0, -6, 0] }}
        transition={{ duration: 4, repeat: Infinity, ease: 'easeInOut' }}
        className="relative"
      >
        <div
          aria-hidden
          className="absolute -inset-6 rounded-full bg-[radial-gradient(closest-side,#8b6cff4d,transparent)] blur-md"
        />
        <LogoMark size={72} className="relative" />
      </motion.div>
      <h1 className="mt-6 text-center text-[28px] leading-9 font-bold tracking-tight text-fg">
        Добро пожаловать в <span className="whitespace-nowrap text-accent-gradient">kelo chat</span>
      </h1>
      <p className="mt-2 text-center text-[15px] leading-5 text-fg-muted">
        Быстрый и приватный мессенджер для общения с близкими и командой
      </p>
      {revoked && (
        <p
          role="status"
          className="mt-4 w-full rounded-xl bg-accent-soft px-4 py-2.5 text-center text-sm text-fg"
        >
          Сеанс завершён на другом устройстве. Войдите снова.
        </p>
      )}
      <ul className="mt-7 flex w-full flex-col gap-4">
        {FEATURES.map((feature) => (
          <li key={feature.title} className="flex items-start gap-3.5">
            <span className="flex size-10 shrink-0 items-center justify-center rounded-xl bg-accent-soft text-accent [&_svg]:size-5">
              {feature.icon}
            </span>
            <span className="min-w-0">
              <span className="block text-[15px] font-semibold text-fg">{feature.title}</span>
              <span className="block text-sm leading-5 text-fg-muted">{feature.text}</span>
            </span>
          </li>
        ))}
      </ul>
      <div className="mt-8 flex w-full flex-col gap-2.5">
        <Button size="lg" block onClick={onStart}>
          Начать
        </Button>
        <Button
          size="lg"
          variant="secondary"
          block
          loading={googleBusy}
          icon={<GoogleMark />}
          onClick={google}
        >
          Войти через Google
        </Button>
        {error && <FieldError>{error}</FieldError>}
      </div>
      <ServerButton className="mt-6" />
    </div>
  );
}

function GoogleMark() {
  return (
    <svg viewBox="0 0 24 24" aria-hidden>
      <path
        fill="#4285F4"
        d="M23.5 12.3c0-.8-.1-1.6-.2-2.3H12v4.5h6.5a5.6 5.6 0 0 1-2.4 3.6v3h3.9c2.2-2.1 3.5-5.1 3.5-8.8z"
      />
      <path
        fill="#34A853"
        d="M12 24c3.2 0 6-1.1 7.9-2.9l-3.9-3c-1 .7-2.4 1.1-4 1.1-3.1 0-5.7-2.1-6.6-4.9h-4v3.1A12 12 0 0 0 12 24z"
      />
      <path fill="#FBBC05" d="M5.4 14.3a7.2 7.2 0 0 1 0-4.6V6.6h-4a12 12 0 0 0 0 10.8l4-3.1z" />
      <path
        fill="#EA4335"
        d="M12 4.8c1.8 0 3.3.6 4.6 1.8l3.4-3.4A12 12 0 0 0 1.4 6.6l4 3.1C6.3 6.9 8.9 4.8 12 4.8z"
      />
    </svg>
  );
}
