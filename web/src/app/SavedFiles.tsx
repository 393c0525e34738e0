// Says how saving a file ended, wherever it was started: the host writes the file after the
// page has let go of it, so the outcome arrives as an event of its own.
import { useEffect } from 'react';
import { platform, type SaveOutcome } from '../platform';
import { toast } from '../stores';

// First-strong isolates keep a name's own direction from reordering the words around it.
const isolated = (name: string) => `\u2068${name}\u2069`;

export function showSaveOutcome(outcome: SaveOutcome): void {
  if (outcome.saved) toast(`Файл «${isolated(outcome.name)}» сохранён`, 'success');
  else toast(`Не удалось сохранить файл: ${outcome.error}`, 'error');
}

export function SavedFiles(): null {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let unmounted = false;
    platform()
      .savedFiles.listen(showSaveOutcome)
      .then((unlisten) => {
        if (unmounted) unlisten();
        else stop = unlisten;
      })
      .catch((failure: unknown) => console.warn('save events', failure));
    return () => {
      unmounted = true;
      stop?.();
    };
  }, []);
  return null;
}
