import { Server } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { cn } from '../lib/format';
import { humanError } from '../lib/humanError';
import { API_URL, changeApiUrl, USING_CUSTOM_SERVER, validateApiUrl } from '../lib/serverAddress';
import { toast } from '../stores';
import { Button } from './Button';
import { Dialog, DialogActions } from './Dialog';
import { Input } from './Input';

const EXAMPLE_URL = 'https://api.example.com';

function hostOf(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return address;
  }
}

/**
 * The server address in use, as a small link-like button that opens the dialog to change it.
 * `bare` leaves out the visible "Сервер:" where a heading already says it.
 */
export function ServerButton({ className, bare = false }: { className?: string; bare?: boolean }) {
  const [open, setOpen] = useState(false);
  const host = hostOf(API_URL);
  return (
    <>
      <button
        type="button"
        aria-label={`Сервер: ${host}`}
        onClick={() => setOpen(true)}
        className={cn(
          'focus-ring inline-flex items-center gap-1.5 rounded-md px-1.5 py-0.5 text-xs text-fg-subtle transition-colors hover:text-fg',
          className,
        )}
      >
        <Server aria-hidden className="size-3.5" />
        {bare ? host : `Сервер: ${host}`}
      </button>
      {open && <ServerDialog onClose={() => setOpen(false)} />}
    </>
  );
}

function ServerDialog({ onClose }: { onClose: () => void }) {
  const [typed, setTyped] = useState(API_URL);
  const [error, setError] = useState<string | undefined>();
  const [busy, setBusy] = useState<'save' | 'reset' | null>(null);

  // The page reloads once the address is stored; a change refused on the way keeps the dialog.
  const change = (address: string | undefined, which: 'save' | 'reset') => {
    setBusy(which);
    changeApiUrl(address).catch((failure: unknown) => {
      setBusy(null);
      toast(humanError(failure), 'error');
    });
  };

  const save = (event: FormEvent) => {
    event.preventDefault();
    const address = validateApiUrl(typed);
    if (address === undefined) setError(`Укажите адрес вида ${EXAMPLE_URL}`);
    else change(address, 'save');
  };

  return (
    <Dialog
      open
      onOpenChange={(next) => {
        if (!next) onClose();
      }}
      title="Адрес сервера"
      description="Куда подключается приложение"
    >
      <form onSubmit={save} noValidate>
        <Input
          label="URL API"
          value={typed}
          onChange={(event) => {
            setTyped(event.target.value);
            setError(undefined);
          }}
          placeholder={EXAMPLE_URL}
          hint="После смены адреса приложение перезапустится, понадобится войти заново"
          error={error}
          inputMode="url"
          autoCapitalize="off"
          autoCorrect="off"
          autoComplete="off"
          spellCheck={false}
        />
        <DialogActions>
          {USING_CUSTOM_SERVER && (
            <Button
              variant="ghost"
              className="mr-auto"
              loading={busy === 'reset'}
              disabled={busy !== null}
              onClick={() => change(undefined, 'reset')}
            >
              По умолчанию
            </Button>
          )}
          <Button type="submit" loading={busy === 'save'} disabled={busy !== null}>
            Сохранить
          </Button>
        </DialogActions>
      </form>
    </Dialog>
  );
}
