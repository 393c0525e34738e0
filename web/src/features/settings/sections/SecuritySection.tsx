import { useQuery, useQueryClient } from '@tanstack/react-query';
import { CircleAlert, Copy, Download, ShieldCheck, ShieldOff } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { humanError } from '../../../lib/humanError';
import { saveBlob } from '../../../lib/media';
import { services } from '../../../lib/services';
import { toast, useSession } from '../../../stores';
import { Button, Card, CardIcon, Input, Section, Spinner } from '../../../ui';
import {
  BACKUP_CODES_FILE,
  backupCodesText,
  freeCodeReady,
  groupedSecret,
  setupCode,
} from '../rules';

export const TWO_FACTOR_KEY = ['2fa'] as const;

interface Setup {
  secret: string;
  otpauthUrl: string;
  qr: string;
}

type Mode = 'idle' | 'disable' | 'regenerate';

/** The QR image of an otpauth address; the generator is its own chunk, loaded on first need. */
async function qrImage(text: string): Promise<string> {
  const { toDataURL } = await import('qrcode');
  return toDataURL(text, { width: 220, margin: 1 });
}

/** A failed clipboard write says nothing: the user sees the text and can copy it by hand. */
function copy(text: string, done: string): void {
  navigator.clipboard.writeText(text).then(
    () => toast(done, 'success'),
    () => {},
  );
}

function downloadCodes(codes: readonly string[]): void {
  const blob = new Blob([backupCodesText(codes)], { type: 'text/plain;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  saveBlob(url, BACKUP_CODES_FILE);
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function BackupCodes({ codes }: { codes: readonly string[] }) {
  return (
    <Card>
      <p className="text-[15px] leading-5 font-medium text-fg">Резервные коды</p>
      <p className="mt-1 text-[13px] leading-[18px] text-fg-muted">
        Сохраните их в надёжном месте. Каждый код подходит один раз, если телефон с
        приложением-аутентификатором недоступен. Больше они не покажутся.
      </p>
      <ul
        aria-label="Резервные коды"
        data-selectable
        className="mt-3 grid grid-cols-2 gap-x-6 gap-y-1.5 rounded-xl bg-surface-2 px-4 py-3 font-mono text-sm text-fg"
      >
        {codes.map((code) => (
          <li key={code}>{code}</li>
        ))}
      </ul>
      <div className="mt-3 flex flex-wrap gap-2">
        <Button
          variant="secondary"
          size="sm"
          icon={<Copy />}
          onClick={() => copy(backupCodesText(codes), 'Коды скопированы')}
        >
          Скопировать
        </Button>
        <Button
          variant="secondary"
          size="sm"
          icon={<Download />}
          onClick={() => downloadCodes(codes)}
        >
          Скачать .txt
        </Button>
      </div>
    </Card>
  );
}

const STEPS = [
  'Установите Google Authenticator, Яндекс Ключ, 1Password или другое приложение для кодов.',
  'Отсканируйте QR-код или введите ключ вручную.',
  'Введите 6 цифр, которые покажет приложение.',
];

export function SecuritySection() {
  const queryClient = useQueryClient();
  const status = useQuery({
    queryKey: TWO_FACTOR_KEY,
    queryFn: () => services().api.me.twoFactor.status(),
  });
  const [setup, setSetup] = useState<Setup | null>(null);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [codes, setCodes] = useState<string[] | null>(null);
  const [mode, setMode] = useState<Mode>('idle');
  const [error, setError] = useState<string | null>(null);

  /** Status first, then the profile, so `twoFactorEnabled` follows. */
  const refresh = async () => {
    await queryClient.refetchQueries({ queryKey: TWO_FACTOR_KEY, exact: true });
    const me = await services().api.me.get();
    useSession.getState().setMe(me);
  };

  /** Every action: the error cleared first, busy while it runs, its failure as the error. */
  const act = (work: () => Promise<void>) => {
    setError(null);
    setBusy(true);
    work()
      .catch((failure: unknown) => setError(humanError(failure)))
      .finally(() => setBusy(false));
  };

  const startSetup = () =>
    act(async () => {
      const answer = await services().api.me.twoFactor.setup();
      const qr = await qrImage(answer.otpauthUrl);
      setCode('');
      setSetup({ ...answer, qr });
    });

  const enable = (event: FormEvent) => {
    event.preventDefault();
    if (code.length !== 6) return;
    act(async () => {
      const answer = await services().api.me.twoFactor.enable(code);
      setCodes(answer.backupCodes);
      setSetup(null);
      setCode('');
      await refresh();
    });
  };

  const submitCode = (event: FormEvent) => {
    event.preventDefault();
    const typed = code.trim();
    if (!freeCodeReady(typed)) return;
    const { twoFactor } = services().api.me;
    act(async () => {
      if (mode === 'disable') {
        await twoFactor.disable(typed);
        toast('Двухэтапная проверка отключена', 'info');
        setCodes(null);
      } else {
        const answer = await twoFactor.backupCodes(typed);
        setCodes(answer.backupCodes);
      }
      setMode('idle');
      setCode('');
      await refresh();
    });
  };

  const body = () => {
    if (status.isPending) {
      return (
        <div className="flex justify-center py-8">
          <Spinner size={24} />
        </div>
      );
    }
    // Without the status the state is unknown: reading it as off would offer to enable it again.
    if (status.data === undefined) {
      return (
        <div role="alert">
          <Card className="flex items-center gap-3.5">
            <CardIcon muted>
              <CircleAlert />
            </CardIcon>
            <div className="min-w-0 flex-1">
              <p className="text-[15px] leading-5 font-medium text-fg">
                Не удалось узнать, включена ли двухэтапная проверка
              </p>
              <p className="mt-0.5 text-[13px] leading-[18px] text-fg-muted">
                {humanError(status.error)}
              </p>
            </div>
            <Button
              variant="secondary"
              size="sm"
              loading={status.isFetching}
              onClick={() => void status.refetch()}
            >
              Повторить
            </Button>
          </Card>
        </div>
      );
    }
    const enabled = status.data.enabled;
    if (enabled) {
      return (
        <>
          <Card className="flex items-start gap-3.5">
            <CardIcon>
              <ShieldCheck />
            </CardIcon>
            <div className="min-w-0 flex-1">
              <p className="text-[15px] leading-5 font-medium text-fg">
                Двухэтапная проверка включена
              </p>
              <p className="mt-0.5 text-[13px] leading-[18px] text-fg-muted">
                Резервных кодов осталось: {status.data.backupCodesLeft}. Для входа на новом
                устройстве понадобится код из приложения.
              </p>
            </div>
          </Card>
          {codes && <BackupCodes codes={codes} />}
          {mode === 'idle' ? (
            <div className="flex flex-wrap gap-2">
              <Button variant="secondary" onClick={() => setMode('regenerate')}>
                Новые резервные коды
              </Button>
              <Button variant="outline" onClick={() => setMode('disable')}>
                Отключить
              </Button>
            </div>
          ) : (
            <Card>
              <form onSubmit={submitCode} className="flex flex-col gap-3">
                <Input
                  label="Код из приложения или резервный код"
                  value={code}
                  onChange={(event) => setCode(event.target.value)}
                  error={error ?? undefined}
                  autoComplete="one-time-code"
                  autoFocus
                />
                <div className="flex flex-wrap gap-2">
                  <Button
                    type="submit"
                    variant={mode === 'disable' ? 'danger' : 'primary'}
                    disabled={!freeCodeReady(code)}
                    loading={busy}
                  >
                    {mode === 'disable' ? 'Отключить' : 'Получить новые коды'}
                  </Button>
                  <Button
                    variant="ghost"
                    onClick={() => {
                      setMode('idle');
                      setError(null);
                    }}
                  >
                    Отмена
                  </Button>
                </div>
              </form>
            </Card>
          )}
        </>
      );
    }
    if (codes) {
      return (
        <>
          <Card className="flex items-center gap-3.5">
            <CardIcon>
              <ShieldCheck />
            </CardIcon>
            <p className="text-[15px] leading-5 font-medium text-fg">Готово, защита включена</p>
          </Card>
          <BackupCodes codes={codes} />
        </>
      );
    }
    if (setup) {
      return (
        <Card className="flex flex-col gap-4">
          <ol className="flex list-decimal flex-col gap-1.5 pl-5 text-sm leading-5 text-fg">
            {STEPS.map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ol>
          <div className="flex flex-wrap items-center gap-4">
            <img
              src={setup.qr}
              alt="QR-код для приложения-аутентификатора"
              width={220}
              height={220}
              className="rounded-xl bg-white"
            />
            <div className="min-w-0">
              <p className="text-[13px] text-fg-muted">Ключ для ручного ввода</p>
              <button
                type="button"
                onClick={() => copy(setup.secret, 'Ключ скопирован')}
                className="focus-ring mt-1 rounded-lg px-1 text-left font-mono text-sm break-all text-fg hover:bg-surface-2"
              >
                {groupedSecret(setup.secret)}
              </button>
            </div>
          </div>
          <form onSubmit={enable} className="flex flex-wrap items-start gap-2">
            <Input
              label="Код из приложения"
              value={code}
              onChange={(event) => setCode(setupCode(event.target.value))}
              error={error ?? undefined}
              inputMode="numeric"
              autoComplete="one-time-code"
              className="min-w-0 flex-1"
            />
            <Button type="submit" disabled={code.length !== 6} loading={busy} className="mt-[26px]">
              Включить
            </Button>
          </form>
        </Card>
      );
    }
    return (
      <Card className="flex flex-col gap-3">
        <div className="flex items-start gap-3.5">
          <CardIcon muted>
            <ShieldOff />
          </CardIcon>
          <div className="min-w-0 flex-1">
            <p className="text-[15px] leading-5 font-medium text-fg">
              Двухэтапная проверка выключена
            </p>
            <p className="mt-0.5 text-[13px] leading-[18px] text-fg-muted">
              Защитит аккаунт, даже если кто-то перехватит SMS
            </p>
          </div>
        </div>
        {error && (
          <p role="alert" className="text-[13px] text-danger">
            {error}
          </p>
        )}
        <div>
          <Button onClick={startSetup} loading={busy}>
            Включить
          </Button>
        </div>
      </Card>
    );
  };

  return (
    <Section
      title="Безопасность"
      description="Двухэтапная проверка: кроме кода по SMS или в Telegram нужен код из приложения-аутентификатора"
    >
      {body()}
    </Section>
  );
}
