// A player's object URL: loaded as soon as the player shows when it is eager, else on demand.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { MediaSource } from './resolve';

export type LoadState = 'idle' | 'loading' | 'error';

export interface LoadedSource {
  url: string | undefined;
  state: LoadState;
  /** The URL, loading it first when there is none; nothing when the load fails. */
  load: () => Promise<string | undefined>;
}

export function useSource(source: MediaSource, eager: boolean): LoadedSource {
  const [url, setUrl] = useState(() => source.ready?.());
  const [state, setState] = useState<LoadState>(() => (eager && !url ? 'loading' : 'idle'));
  const latest = useRef(source);
  latest.current = source;
  const urlRef = useRef(url);
  urlRef.current = url;
  // A player gone meanwhile records nothing of a load it began.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    if (urlRef.current) return urlRef.current;
    setState('loading');
    try {
      const loaded = await latest.current.load();
      if (shown.current) {
        urlRef.current = loaded;
        setUrl(loaded);
        setState('idle');
      }
      return loaded;
    } catch {
      if (shown.current) setState('error');
      return undefined;
    }
  }, []);

  useEffect(() => {
    if (eager && !urlRef.current) void load();
  }, [eager, load]);

  return { url, state, load };
}
