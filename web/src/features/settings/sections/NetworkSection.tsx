import { CircleAlert, Globe, Info } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { cn } from '../../../lib/format';
import { API_URL } from '../../../lib/serverAddress';
import { platform } from '../../../platform';
import type { DnsMode } from '../../../platform/types';
import { toast, useHostDns, useSettings } from '../../../stores';
import { Button, Card, CardIcon, Input, Section, ServerButton } from '../../../ui';
import { RadioOption } from './controls';
import { applyDnsMode, chooseCustomDns, hostText } from '../network';
import { CLOUDFLARE_DOH_URL, DNS_SOURCE_LABELS, GOOGLE_DOH_HOST } from '../rules';

type Choice = DnsMode['mode'];

const CHOICES: readonly { value: Choice; label: string; badge?: string; text: string }[] = [
  {
    value: 'google',
    label: 'Google Public DNS',
    badge: 'по умолчанию',
    text: `DNS-over-HTTPS через ${GOOGLE_DOH_HOST}. Провайдер связи не видит, к каким серверам подключается приложение`,
  },
  { value: 'system', label: 'Системный', text: 'Резолвер операционной системы или роутера' },
  {
    value: 'custom',
    label: 'Свой DoH-сервер',
    text: 'Любой сервер с JSON API (application/dns-json)',
  },
];

const SERVER_HOST = new URL(API_URL).hostname;

export function NetworkSection() {
  const dns = useSettings((state) => state.dns);
  const customUrl = useSettings((state) => state.dnsCustomUrl);
  const refusal = useHostDns((state) => state.startupRefusal);
  const supported = platform().dns.supported;
  const [address, setAddress] = useState(customUrl ?? CLOUDFLARE_DOH_URL);
  const [applying, setApplying] = useState(false);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<string | null>(null);

  const apply = (mode: DnsMode) => {
    setApplying(true);
    void applyDnsMode(mode)
      .then((applied) => applied && setResult(null))
      .finally(() => setApplying(false));
  };

  const choose = (choice: Choice) => {
    if (!supported || choice === dns.mode) return;
    if (choice === 'custom') {
      setAddress(chooseCustomDns());
    } else {
      apply({ mode: choice });
    }
  };

  const applyCustom = (event: FormEvent) => {
    event.preventDefault();
    apply({ mode: 'custom', url: address });
  };

  const check = () => {
    setChecking(true);
    platform()
      .dns.resolve(SERVER_HOST)
      .then(
        (found) => setResult(`${found.addresses.join(', ')} · ${DNS_SOURCE_LABELS[found.source]}`),
        (failure: unknown) => toast(hostText(failure), 'error'),
      )
      .finally(() => setChecking(false));
  };

  return (
    <Section
      title="Сеть и DNS"
      description="Через какой DNS приложение ищет адреса серверов kelo chat"
    >
      {!supported && (
        <Card className="flex items-start gap-3 text-[13px] leading-[18px] text-fg-muted [&_svg]:mt-px [&_svg]:size-[18px] [&_svg]:shrink-0">
          <Info />
          <p>
            Управление DNS доступно в приложении для macOS, Windows и Android. Браузер использует
            системный резолвер.
          </p>
        </Card>
      )}
      {supported && refusal && (
        <div role="alert">
          <Card className="flex items-start gap-3 text-[13px] leading-[18px] text-fg [&_svg]:mt-px [&_svg]:size-[18px] [&_svg]:shrink-0 [&_svg]:text-danger">
            <CircleAlert />
            <p>
              Сохранённые настройки DNS не применены: {refusal}. Сейчас используется Google Public
              DNS.
            </p>
          </Card>
        </div>
      )}
      <div role="radiogroup" aria-label="DNS-провайдер" className="flex flex-col gap-2">
        {CHOICES.map((choice) => {
          const checked = choice.value === dns.mode;
          return (
            <RadioOption
              key={choice.value}
              checked={checked}
              disabled={!supported || applying}
              onChoose={() => choose(choice.value)}
              className={cn(
                'focus-ring flex items-start gap-3 rounded-2xl border bg-surface p-4 text-left transition-colors disabled:cursor-default',
                checked
                  ? 'border-accent shadow-[0_0_0_3px_var(--accent-soft)]'
                  : 'border-border enabled:hover:border-border-strong',
                !supported && 'opacity-60',
              )}
            >
              <span
                aria-hidden
                className={cn(
                  'mt-0.5 flex size-[18px] shrink-0 items-center justify-center rounded-full border-2',
                  checked ? 'border-accent' : 'border-border-strong',
                )}
              >
                {checked && <span className="size-2 rounded-full bg-accent" />}
              </span>
              <span className="min-w-0 flex-1">
                <span className="flex flex-wrap items-center gap-2 text-[15px] leading-5 font-medium text-fg">
                  {choice.label}
                  {choice.badge && (
                    <span className="rounded-full bg-accent-soft px-2 py-px text-[11px] font-semibold text-accent">
                      {choice.badge}
                    </span>
                  )}
                </span>
                <span className="mt-0.5 block text-[13px] leading-[18px] text-fg-muted">
                  {choice.text}
                </span>
              </span>
            </RadioOption>
          );
        })}
      </div>
      {supported && dns.mode === 'custom' && (
        <Card>
          <form onSubmit={applyCustom} className="flex flex-wrap items-end gap-2">
            <Input
              label="Адрес DoH JSON API"
              value={address}
              onChange={(event) => setAddress(event.target.value)}
              inputMode="url"
              spellCheck={false}
              autoCapitalize="off"
              className="min-w-0 flex-1"
            />
            <Button type="submit" loading={applying}>
              Применить
            </Button>
          </form>
        </Card>
      )}
      {supported && (
        <Card className="flex items-center gap-3.5">
          <div className="min-w-0 flex-1">
            <p className="text-[15px] leading-5 font-medium text-fg">Проверка</p>
            <p className="mt-0.5 text-[13px] leading-[18px] break-all text-fg-muted">
              Разрешить адрес {SERVER_HOST}
            </p>
            {result && (
              <p aria-live="polite" className="mt-1.5 font-mono text-[13px] break-all text-fg">
                {result}
              </p>
            )}
          </div>
          <Button variant="secondary" size="sm" loading={checking} onClick={check}>
            Проверить
          </Button>
        </Card>
      )}
      <Card className="flex items-center gap-3.5">
        <CardIcon>
          <Globe />
        </CardIcon>
        <div className="min-w-0 flex-1">
          <p className="text-[15px] leading-5 font-medium text-fg">Сервер</p>
          {/* The button names the address in use and opens the dialog that changes it. */}
          <ServerButton bare className="-ml-1.5 mt-0.5" />
        </div>
      </Card>
      <p className="px-1 text-xs leading-4 text-fg-subtle">
        При выборе Google запросы имён уходят в Google по HTTPS: Google видит, какие домены резолвит
        приложение, а провайдер связи — нет. Если {GOOGLE_DOH_HOST} недоступен, приложение
        автоматически использует системный резолвер.
      </p>
    </Section>
  );
}
