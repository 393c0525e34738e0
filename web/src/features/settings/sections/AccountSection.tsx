import { LogOut, Mail, Phone } from 'lucide-react';
import { useState, type FormEvent, type ReactNode } from 'react';
import { humanError } from '../../../lib/humanError';
import { startGoogleSignIn } from '../../../lib/links';
import { services } from '../../../lib/services';
import { toast, useSession } from '../../../stores';
import { Button, Card, CardIcon, Input, Section } from '../../../ui';
import { deletionConfirmed, emailLooksValid } from '../rules';

function GoogleMark() {
  return (
    <svg viewBox="0 0 24 24" aria-hidden className="size-[18px]">
      <path
        fill="#4285F4"
        d="M22.5 12.2c0-.8-.1-1.5-.2-2.2H12v4.2h5.9a5 5 0 0 1-2.2 3.3v2.7h3.6c2-1.9 3.2-4.7 3.2-8Z"
      />
      <path
        fill="#34A853"
        d="M12 23c3 0 5.5-1 7.3-2.7l-3.6-2.8c-1 .7-2.2 1-3.7 1-2.9 0-5.3-1.9-6.2-4.5H2.1v2.9A11 11 0 0 0 12 23Z"
      />
      <path
        fill="#FBBC05"
        d="M5.8 14c-.2-.7-.4-1.3-.4-2s.2-1.4.4-2V7.1H2.1a11 11 0 0 0 0 9.8L5.8 14Z"
      />
      <path
        fill="#EA4335"
        d="M12 5.4c1.6 0 3.1.6 4.2 1.7l3.2-3.2A11 11 0 0 0 2.1 7.1L5.8 10c.9-2.7 3.3-4.6 6.2-4.6Z"
      />
    </svg>
  );
}

function CardTitle({ icon, title, text }: { icon: ReactNode; title: string; text: string }) {
  return (
    <div className="flex items-center gap-3.5">
      <CardIcon>{icon}</CardIcon>
      <div className="min-w-0 flex-1">
        <p className="text-[15px] leading-5 font-medium text-fg">{title}</p>
        <p className="mt-0.5 truncate text-[13px] leading-[18px] text-fg-muted">{text}</p>
      </div>
    </div>
  );
}

function EmailCard() {
  const me = useSession((state) => state.me);
  const [email, setEmail] = useState(me?.email ?? '');
  const [sending, setSending] = useState(false);
  if (!me) return null;
  const status = me.email
    ? me.emailVerified
      ? `${me.email} · подтверждён`
      : me.email
    : 'Не привязан';

  const send = (event: FormEvent) => {
    event.preventDefault();
    if (!emailLooksValid(email) || sending) return;
    setSending(true);
    services()
      .api.me.linkEmail(email.trim())
      .then(
        () => toast('Письмо с подтверждением отправлено', 'success'),
        (failure: unknown) => toast(humanError(failure), 'error'),
      )
      .finally(() => setSending(false));
  };

  return (
    <Card className="flex flex-col gap-3">
      <CardTitle icon={<Mail />} title="Email для восстановления" text={status} />
      <form onSubmit={send} className="flex flex-wrap items-start gap-2">
        <Input
          type="email"
          aria-label="Email для восстановления"
          placeholder="name@example.com"
          value={email}
          onChange={(event) => setEmail(event.target.value)}
          className="min-w-0 flex-1"
        />
        <Button type="submit" disabled={!emailLooksValid(email)} loading={sending}>
          Подтвердить
        </Button>
      </form>
    </Card>
  );
}

function GoogleCard() {
  const me = useSession((state) => state.me);
  const [busy, setBusy] = useState(false);
  if (!me) return null;
  const linked = me.linkedProviders.includes('google');

  // Busy only while the start runs: the linking goes on in the system browser, and a closed
  // browser must leave the button usable again.
  const link = () => {
    setBusy(true);
    startGoogleSignIn('link')
      .catch((failure: unknown) => toast(humanError(failure), 'error'))
      .finally(() => setBusy(false));
  };

  const unlink = () => {
    setBusy(true);
    services()
      .api.me.unlinkGoogle()
      .then(
        () => {
          const current = useSession.getState().me;
          if (current) useSession.getState().setMe({ ...current, linkedProviders: [] });
        },
        (failure: unknown) => toast(humanError(failure), 'error'),
      )
      .finally(() => setBusy(false));
  };

  return (
    <Card className="flex items-center gap-3.5">
      <CardIcon muted>
        <GoogleMark />
      </CardIcon>
      <div className="min-w-0 flex-1">
        <p className="text-[15px] leading-5 font-medium text-fg">Google</p>
        <p className="mt-0.5 text-[13px] leading-[18px] text-fg-muted">
          {linked ? 'Привязан — можно входить через Google' : 'Не привязан'}
        </p>
      </div>
      {linked ? (
        <Button variant="secondary" size="sm" loading={busy} onClick={unlink}>
          Отвязать
        </Button>
      ) : (
        <Button variant="secondary" size="sm" loading={busy} onClick={link}>
          Привязать
        </Button>
      )}
    </Card>
  );
}

function DeleteCard() {
  const [confirming, setConfirming] = useState(false);
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);

  const remove = () => {
    if (!deletionConfirmed(typed) || busy) return;
    setBusy(true);
    services()
      .removeAccount()
      .catch((failure: unknown) => {
        toast(humanError(failure), 'error');
        setBusy(false);
      });
  };

  return (
    <Card className="flex flex-col gap-3 border-danger/40">
      <div className="flex items-center gap-3.5">
        <div className="min-w-0 flex-1">
          <p className="text-[15px] leading-5 font-medium text-danger">Удалить аккаунт</p>
          <p className="mt-0.5 text-[13px] leading-[18px] text-fg-muted">
            Профиль, личные чаты и ключи будут удалены безвозвратно
          </p>
        </div>
        {!confirming && (
          <Button variant="danger" size="sm" onClick={() => setConfirming(true)}>
            Удалить
          </Button>
        )}
      </div>
      {confirming && (
        <>
          <p className="text-[13px] leading-[18px] text-fg">
            Введите <b>УДАЛИТЬ</b>, чтобы подтвердить. Это действие нельзя отменить.
          </p>
          <Input
            aria-label="Подтверждение удаления"
            value={typed}
            onChange={(event) => setTyped(event.target.value)}
            autoComplete="off"
            autoFocus
          />
          <div className="flex flex-wrap gap-2">
            <Button
              variant="ghost"
              onClick={() => {
                setConfirming(false);
                setTyped('');
              }}
            >
              Отмена
            </Button>
            <Button
              variant="danger"
              disabled={!deletionConfirmed(typed)}
              loading={busy}
              onClick={remove}
            >
              Удалить навсегда
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}

export function AccountSection() {
  const me = useSession((state) => state.me);
  const [signingOut, setSigningOut] = useState(false);
  return (
    <Section title="Аккаунт" description="Способы входа, восстановление и удаление">
      <Card>
        <CardTitle icon={<Phone />} title="Телефон" text={me?.phone ?? ''} />
      </Card>
      <EmailCard />
      <GoogleCard />
      <div>
        <Button
          variant="outline"
          icon={<LogOut />}
          loading={signingOut}
          onClick={() => {
            setSigningOut(true);
            void services().signOut();
          }}
        >
          Выйти из аккаунта
        </Button>
      </div>
      <DeleteCard />
    </Section>
  );
}
