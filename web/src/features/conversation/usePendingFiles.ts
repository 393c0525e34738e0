// The composer's tray: each chosen file uploads at once, or as soon as the chat's encryption is
// known, since a file must never go up unsealed into an end-to-end chat.
import { useCallback, useEffect, useRef, useState } from 'react';
import { humanError } from '../../lib/humanError';
import { uploadAttachment } from '../../lib/media';
import type { OutboxFile } from '../../lib/outbox';

export interface PendingFile {
  id: string;
  file: File;
  /** An object URL for images. */
  preview?: string;
  /** 0 to 1. */
  progress: number;
  result?: OutboxFile;
  error?: string;
}

export const tileState = (tile: PendingFile) => ({
  done: tile.result !== undefined,
  failed: tile.error !== undefined,
});

function previewOf(file: File): string | undefined {
  return file.type.startsWith('image/') ? URL.createObjectURL(file) : undefined;
}

function release(tile: PendingFile) {
  if (tile.preview) URL.revokeObjectURL(tile.preview);
}

/** `encrypted` null: not known yet, so nothing starts uploading. */
export function usePendingFiles(encrypted: boolean | null) {
  const [tiles, setTiles] = useState<PendingFile[]>([]);
  const started = useRef(new Set<string>());
  const tilesRef = useRef(tiles);
  tilesRef.current = tiles;

  const update = useCallback((id: string, change: Partial<PendingFile>) => {
    // A tile removed meanwhile stays removed: its late result is dropped.
    setTiles((current) => current.map((tile) => (tile.id === id ? { ...tile, ...change } : tile)));
  }, []);

  // Starts every tile that waits, once the flag is known.
  useEffect(() => {
    if (encrypted === null) return;
    for (const tile of tiles) {
      if (started.current.has(tile.id) || tile.result || tile.error) continue;
      started.current.add(tile.id);
      uploadAttachment(tile.file, encrypted, {
        onProgress: (fraction) => update(tile.id, { progress: fraction }),
      }).then(
        (result) => update(tile.id, { result, progress: 1 }),
        (failure: unknown) => update(tile.id, { error: humanError(failure) }),
      );
    }
  }, [tiles, encrypted, update]);

  // Previews go with the strip.
  useEffect(() => () => tilesRef.current.forEach(release), []);

  const add = useCallback((files: readonly File[]) => {
    const added = files.map((file) => {
      // One URL per tile: the one kept is the one released.
      const preview = previewOf(file);
      return { id: crypto.randomUUID(), file, progress: 0, ...(preview ? { preview } : {}) };
    });
    setTiles((current) => [...current, ...added]);
  }, []);

  const remove = useCallback((id: string) => {
    setTiles((current) => {
      const gone = current.find((tile) => tile.id === id);
      if (gone) release(gone);
      return current.filter((tile) => tile.id !== id);
    });
  }, []);

  /** Empties the tray and answers what it held. */
  const take = useCallback((): PendingFile[] => {
    const taken = tilesRef.current;
    taken.forEach(release);
    setTiles([]);
    return taken;
  }, []);

  /** Puts finished uploads back after a send that did not reach the outbox. */
  const restore = useCallback((finished: readonly PendingFile[]) => {
    const back = finished.map((tile) => {
      const { preview: _old, ...rest } = tile;
      const preview = previewOf(tile.file);
      return preview ? { ...rest, preview } : rest;
    });
    setTiles((current) => [...back, ...current]);
  }, []);

  return { tiles, add, remove, take, restore };
}
