// The choice of quality, frame rate and sound before the system's own screen picker.
import { useState } from 'react';
import {
  SCREEN_QUALITIES,
  startScreenShare,
  type ScreenQuality,
  type ScreenShareOptions,
} from '../../lib/calls';
import { cn } from '../../lib/format';
import { Button, Dialog, Segmented, Switch } from '../../ui';
import { dialogQualityName } from './callView';
import { readScreenShareChoice, writeScreenShareChoice } from './screenShareChoice';

const QUALITIES: readonly ScreenQuality[] = ['720p', '1080p', '1440p', '2160p'];

const FPS_OPTIONS = [
  { value: '30', label: '30 к/с · чётко' },
  { value: '60', label: '60 к/с · плавно' },
] as const;

export interface ScreenShareDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function ScreenShareDialog({ open, onOpenChange }: ScreenShareDialogProps) {
  // Read once, when the call screen that holds the dialog is shown.
  const [choice, setChoice] = useState<ScreenShareOptions>(readScreenShareChoice);
  const [busy, setBusy] = useState(false);
  const change = (patch: Partial<ScreenShareOptions>) => setChoice({ ...choice, ...patch });

  const share = async () => {
    setBusy(true);
    writeScreenShareChoice(choice);
    onOpenChange(false);
    try {
      await startScreenShare(choice);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title="Демонстрация экрана"
      description="Выберите качество — затем система предложит экран или окно"
    >
      <div className="grid grid-cols-2 gap-2">
        {QUALITIES.map((quality) => {
          const { width, height } = SCREEN_QUALITIES[quality];
          const chosen = choice.quality === quality;
          return (
            <button
              key={quality}
              type="button"
              aria-pressed={chosen}
              onClick={() => change({ quality })}
              className={cn(
                'focus-ring flex flex-col items-start rounded-[14px] border px-3.5 py-2.5 text-left transition-colors',
                chosen
                  ? 'border-accent bg-accent-soft text-accent'
                  : 'border-border text-fg hover:bg-surface-2',
              )}
            >
              <span className="text-[15px] font-semibold">{dialogQualityName(quality)}</span>
              <span className="text-xs text-fg-muted">{`${width}×${height}`}</span>
            </button>
          );
        })}
      </div>
      <div className="mt-5 flex flex-col gap-2">
        <span className="text-sm font-medium">Частота кадров</span>
        <Segmented
          label="Частота кадров"
          value={String(choice.fps) as '30' | '60'}
          onChange={(fps) => change({ fps: fps === '60' ? 60 : 30 })}
          options={FPS_OPTIONS}
        />
      </div>
      <label className="mt-5 flex items-center gap-3">
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="text-sm font-medium">Передавать звук</span>
          <span className="text-xs text-fg-muted">
            Звук вкладки или системы, если устройство это поддерживает
          </span>
        </span>
        <Switch
          label="Передавать звук"
          checked={choice.audio}
          onCheckedChange={(audio) => change({ audio })}
        />
      </label>
      <p className="mt-5 rounded-[14px] bg-surface-2 px-3.5 py-2.5 text-xs leading-[18px] text-fg-muted">
        Высокое качество требует быстрого интернета: 2K при 60 к/с — около 12 Мбит/с на отправку, 4K
        — до 20 Мбит/с. Зрителям со слабой связью придёт облегчённая копия 720p.
      </p>
      <Button block className="mt-5" loading={busy} onClick={() => void share()}>
        Выбрать экран
      </Button>
    </Dialog>
  );
}
