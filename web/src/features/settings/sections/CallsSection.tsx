import { ChevronDown } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import {
  useSettings,
  type AudioProcessing,
  type CameraFps,
  type CameraResolution,
  type MediaDevicesChoice,
} from '../../../stores';
import { Button, Card, Section, Segmented, ToggleCard } from '../../../ui';
import {
  CAMERA_UNAVAILABLE,
  cameraCheckLine,
  deviceOptions,
  type DeviceKind,
  type DeviceOption,
} from '../rules';

const RESOLUTIONS = [
  { value: '720p', label: '720p' },
  { value: '1080p', label: '1080p' },
  { value: '1440p', label: '2K' },
] as const satisfies readonly { value: CameraResolution; label: string }[];

const FRAME_RATES = [
  { value: '30', label: '30 к/с' },
  { value: '60', label: '60 к/с' },
  { value: '120', label: '120 к/с' },
] as const;

export const CAMERA_HEIGHTS: Readonly<Record<CameraResolution, number>> = {
  '720p': 720,
  '1080p': 1080,
  '1440p': 1440,
};

const PROCESSING = [
  ['noiseSuppression', 'Шумоподавление', 'Убирает фон: клавиатуру, вентилятор, улицу'],
  ['echoCancellation', 'Эхоподавление', 'Нужно, если вы говорите без наушников'],
  ['autoGainControl', 'Автоусиление', 'Выравнивает громкость голоса'],
] as const satisfies readonly (readonly [keyof AudioProcessing, string, string])[];

const canChooseSpeaker = () =>
  typeof HTMLMediaElement !== 'undefined' && 'setSinkId' in HTMLMediaElement.prototype;

function stopStream(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

function CameraCheck() {
  const camera = useSettings((state) => state.camera);
  const cameraId = useSettings((state) => state.devices.camera);
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const current = useRef<MediaStream | null>(null);

  const replace = (next: MediaStream | null) => {
    stopStream(current.current);
    current.current = next;
    setStream(next);
  };

  // The preview ends with the section, and a stream granted after it closed is stopped at once.
  const shown = useRef(false);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
      stopStream(current.current);
    };
  }, []);

  useEffect(() => {
    if (video.current) video.current.srcObject = stream;
  }, [stream]);

  const check = async () => {
    replace(null);
    setBusy(true);
    try {
      const next = await navigator.mediaDevices.getUserMedia({
        video: {
          ...(cameraId ? { deviceId: { exact: cameraId } } : {}),
          height: { ideal: CAMERA_HEIGHTS[camera.resolution] },
          frameRate: { ideal: camera.fps },
        },
      });
      if (!shown.current) {
        stopStream(next);
        return;
      }
      const track = next.getVideoTracks()[0];
      const maxRate = track?.getCapabilities?.().frameRate?.max;
      replace(next);
      setLine(cameraCheckLine(track?.getSettings() ?? {}, maxRate));
    } catch {
      setLine(CAMERA_UNAVAILABLE);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="mt-3 flex flex-col gap-3">
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" size="sm" loading={busy} onClick={() => void check()}>
          Проверить камеру
        </Button>
        {stream && (
          <Button variant="ghost" size="sm" onClick={() => replace(null)}>
            Выключить
          </Button>
        )}
      </div>
      {stream && (
        <video
          ref={video}
          autoPlay
          muted
          playsInline
          aria-label="Просмотр камеры"
          className="aspect-video w-full max-w-[360px] rounded-xl bg-black object-cover"
        />
      )}
      {line && <p className="text-[13px] text-fg-muted">{line}</p>}
    </div>
  );
}

/** The web view's media devices, read again whenever it reports a change. */
function useMediaDevices(): MediaDeviceInfo[] {
  const [devices, setDevices] = useState<MediaDeviceInfo[]>([]);
  useEffect(() => {
    const media = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    if (!media?.enumerateDevices) return;
    let live = true;
    const read = () => {
      media.enumerateDevices().then(
        (list) => live && setDevices(list),
        () => live && setDevices([]),
      );
    };
    read();
    media.addEventListener?.('devicechange', read);
    return () => {
      live = false;
      media.removeEventListener?.('devicechange', read);
    };
  }, []);
  return devices;
}

function DeviceChooser({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: DeviceOption[];
  value: string | null;
  onChange: (id: string | null) => void;
}) {
  const id = useId();
  // A chosen device that is gone shows as the default until it comes back.
  const shown = value !== null && options.some((option) => option.id === value) ? value : '';
  return (
    <div className="flex flex-col">
      <label htmlFor={id} className="mb-1.5 px-0.5 text-[13px] font-medium text-fg-muted">
        {label}
      </label>
      {/* Drawn by the page, not the toolkit: a native menu button ignores the dark theme. */}
      <div className="relative">
        <select
          id={id}
          value={shown}
          onChange={(event) => onChange(event.target.value || null)}
          className="focus-ring h-11 w-full appearance-none truncate rounded-xl border border-transparent bg-surface-2 pr-10 pl-3 text-[15px] text-fg hover:border-border-strong [&>option]:bg-surface [&>option]:text-fg"
        >
          <option value="">По умолчанию</option>
          {options.map((option) => (
            <option key={option.id} value={option.id}>
              {option.label}
            </option>
          ))}
        </select>
        <ChevronDown
          aria-hidden
          className="pointer-events-none absolute top-1/2 right-3 size-[18px] -translate-y-1/2 text-fg-muted"
        />
      </div>
    </div>
  );
}

const CHOOSERS = [
  ['microphone', 'Микрофон', 'audioinput'],
  ['camera', 'Камера', 'videoinput'],
  ['speaker', 'Динамики', 'audiooutput'],
] as const satisfies readonly (readonly [keyof MediaDevicesChoice, string, DeviceKind])[];

export function CallsSection() {
  const camera = useSettings((state) => state.camera);
  const audio = useSettings((state) => state.audio);
  const chosen = useSettings((state) => state.devices);
  const devices = useMediaDevices();
  const speaker = canChooseSpeaker();

  return (
    <Section title="Звонки и камера" description="Качество видео, обработка звука и устройства">
      <Card>
        <p className="text-[15px] leading-5 font-medium text-fg">Качество камеры</p>
        <div className="mt-3 flex flex-wrap gap-3">
          <Segmented
            label="Разрешение камеры"
            size="sm"
            options={RESOLUTIONS}
            value={camera.resolution}
            onChange={(resolution) =>
              useSettings.getState().set('camera', { ...camera, resolution })
            }
          />
          <Segmented
            label="Частота кадров камеры"
            size="sm"
            options={FRAME_RATES}
            value={String(camera.fps) as (typeof FRAME_RATES)[number]['value']}
            onChange={(fps) =>
              useSettings.getState().set('camera', { ...camera, fps: Number(fps) as CameraFps })
            }
          />
        </div>
        <p className="mt-3 text-[13px] leading-[18px] text-fg-muted">
          120 к/с и 2K работают, если камера их поддерживает и хватает скорости интернета. Иначе
          браузер выберет ближайший доступный режим.
        </p>
        <CameraCheck />
      </Card>
      <Card className="flex flex-col gap-3">
        <p className="text-[15px] leading-5 font-medium text-fg">Устройства</p>
        {CHOOSERS.filter(([name]) => name !== 'speaker' || speaker).map(([name, label, kind]) => (
          <DeviceChooser
            key={name}
            label={label}
            options={deviceOptions(devices, kind, label)}
            value={chosen[name]}
            onChange={(id) => useSettings.getState().set('devices', { ...chosen, [name]: id })}
          />
        ))}
      </Card>
      {PROCESSING.map(([flag, title, text]) => (
        <ToggleCard
          key={flag}
          title={title}
          text={text}
          checked={audio[flag] && !audio.hifi}
          onCheckedChange={(on) => useSettings.getState().set('audio', { ...audio, [flag]: on })}
        />
      ))}
      <ToggleCard
        title="Музыкальный режим"
        text="Стерео и высокий битрейт без обработки голоса — для музыки и инструментов"
        checked={audio.hifi}
        onCheckedChange={(hifi) => useSettings.getState().set('audio', { ...audio, hifi })}
      />
    </Section>
  );
}
