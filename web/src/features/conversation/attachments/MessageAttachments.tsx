// A message's files inside its bubble: notes, videos, a grid of pictures with a full-size viewer,
// then a card per other file. A sealed file opens with the secret of its opened message.
import type { Attachment } from '@kelo/shared';
import { FileText, ImageOff, Lock } from 'lucide-react';
import { useState } from 'react';
import { cn, formatBytes } from '../../../lib/format';
import { saveBlob } from '../../../lib/media';
import { services } from '../../../lib/services';
import { toast } from '../../../stores';
import { Dialog, Skeleton, Spinner } from '../../../ui';
import {
  imageAspect,
  resolveAttachment,
  sortAttachments,
  sourceOf,
  type ResolvedAttachment,
} from './resolve';
import { MessageBoundary } from '../MessageBoundary';
import { useSource } from './useSource';
import { VideoNote } from './VideoNote';
import { VideoPlayer } from './VideoPlayer';
import { VoiceNote } from './VoiceNote';

export const DOWNLOAD_FAILED = 'Не удалось скачать файл';

export interface MessageAttachmentsProps {
  /** The message the attachments belong to: its opened payload holds their secrets. */
  messageId: string;
  attachments: readonly Attachment[];
  /** Only the colours of the file cards and voice notes. */
  mine: boolean;
}

export function MessageAttachments({ messageId, attachments, mine }: MessageAttachmentsProps) {
  if (attachments.length === 0) return null;
  const e2ee = services().e2ee;
  const resolved = attachments.map((attachment) =>
    resolveAttachment(attachment, (id) => e2ee.fileSecret(messageId, id)),
  );
  const { notes, videos, images, files } = sortAttachments(resolved);
  return (
    <div data-attachments className="flex flex-col gap-1.5 pt-0.5 pb-1">
      {notes.map((note) => (
        <MessageBoundary key={note.attachment.id} resetKey={note.secret ?? note.attachment}>
          {note.kind === 'voice' ? (
            <VoiceNote
              source={sourceOf(note)}
              durationMs={note.durationMs}
              waveform={note.waveform}
              mine={mine}
            />
          ) : (
            <VideoNote source={sourceOf(note)} durationMs={note.durationMs} />
          )}
        </MessageBoundary>
      ))}
      {videos.map((video) => (
        <MessageBoundary key={video.attachment.id} resetKey={video.secret ?? video.attachment}>
          <VideoPlayer source={sourceOf(video)} />
        </MessageBoundary>
      ))}
      {images.length > 0 && <ImageGrid images={images} />}
      {files.map((file) => (
        <MessageBoundary key={file.attachment.id} resetKey={file.secret ?? file.attachment}>
          <FileCard file={file} mine={mine} />
        </MessageBoundary>
      ))}
    </div>
  );
}

/** A picture in the viewer, with the width its preview had on screen. */
interface Viewing {
  url: string;
  previewWidth: number;
}

function ImageGrid({ images }: { images: readonly ResolvedAttachment[] }) {
  const [viewing, setViewing] = useState<Viewing | null>(null);
  const [only] = images;
  const single = images.length === 1 && only;
  return (
    <>
      <div
        data-image-grid
        className={cn(
          'grid w-[300px] max-w-full gap-1 overflow-hidden rounded-[12px]',
          single ? 'grid-cols-1' : 'grid-cols-2',
        )}
      >
        {images.map((image) => (
          <MessageBoundary key={image.attachment.id} resetKey={image.secret ?? image.attachment}>
            <ImageTile
              image={image}
              aspect={single ? imageAspect(image.width, image.height) : 1}
              onOpen={setViewing}
            />
          </MessageBoundary>
        ))}
      </div>
      <Dialog
        open={viewing !== null}
        onOpenChange={(open) => !open && setViewing(null)}
        title="Изображение"
        wide
      >
        {viewing && (
          // Never smaller than its preview (a small picture is stretched there), else its own
          // size, within the dialog.
          <img
            src={viewing.url}
            alt=""
            style={{ minWidth: `min(${viewing.previewWidth}px, 100%)` }}
            className="mx-auto max-h-[70vh] max-w-full object-contain"
          />
        )}
      </Dialog>
    </>
  );
}

function ImageTile({
  image,
  aspect,
  onOpen,
}: {
  image: ResolvedAttachment;
  aspect: number;
  onOpen: (viewing: Viewing) => void;
}) {
  // Pictures load at once whatever the auto-download setting says.
  const { url, state } = useSource(sourceOf(image), true);
  return (
    <button
      type="button"
      aria-label={`Открыть изображение ${image.name}`}
      onClick={(event) => {
        if (url) onOpen({ url, previewWidth: event.currentTarget.offsetWidth });
      }}
      className="focus-ring relative block w-full overflow-hidden bg-black/10"
      style={{ aspectRatio: aspect }}
    >
      {url ? (
        <img src={url} alt="" className="size-full object-cover" />
      ) : state === 'error' ? (
        <span className="flex size-full items-center justify-center text-fg-subtle">
          <ImageOff aria-label="Изображение не загрузилось" className="size-7" />
        </span>
      ) : (
        <Skeleton className="size-full rounded-none" />
      )}
      {image.attachment.encrypted && (
        <span className="absolute top-1.5 left-1.5 flex size-5 items-center justify-center rounded-full bg-black/55 text-white">
          <Lock aria-label="Зашифровано" className="size-3" />
        </span>
      )}
    </button>
  );
}

function FileCard({ file, mine }: { file: ResolvedAttachment; mine: boolean }) {
  const [busy, setBusy] = useState(false);
  const download = async () => {
    if (busy) return;
    setBusy(true);
    try {
      saveBlob(await sourceOf(file).load(), file.name);
    } catch {
      toast(DOWNLOAD_FAILED, 'error');
    } finally {
      setBusy(false);
    }
  };
  return (
    <button
      type="button"
      data-file-card
      onClick={() => void download()}
      className={cn(
        'focus-ring flex w-[260px] max-w-full items-center gap-3 rounded-[12px] p-1.5 text-left transition-colors',
        mine ? 'hover:bg-white/10' : 'hover:bg-black/5 dark:hover:bg-white/5',
      )}
    >
      <span
        className={cn(
          'flex size-10 shrink-0 items-center justify-center rounded-[10px] [&_svg]:size-5',
          mine ? 'bg-white/20 text-accent-fg' : 'bg-accent-soft text-accent',
        )}
      >
        {busy ? <Spinner size={18} /> : <FileText aria-hidden />}
      </span>
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-1 text-[14px] leading-5 font-medium">
          {/* A sender's name may carry direction controls: isolated, they reorder only itself. */}
          <bdi className="truncate">{file.name}</bdi>
          {file.attachment.encrypted && (
            <Lock aria-label="Зашифровано" className="size-3.5 shrink-0 opacity-70" />
          )}
        </span>
        <span
          className={cn(
            'block text-[12px] leading-4 tabular-nums',
            mine ? 'text-accent-fg/75' : 'text-fg-muted',
          )}
        >
          {formatBytes(file.size)}
        </span>
      </span>
    </button>
  );
}
