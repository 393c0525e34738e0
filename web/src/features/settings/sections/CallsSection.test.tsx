// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../../testing/fakeTransport';
import { TooltipProvider } from '../../../ui';
import { CallsSection } from './CallsSection';

/** A camera stream whose one track records whether it was stopped. */
function cameraStream() {
  const track = { stop: vi.fn(), getSettings: () => ({ width: 1280, height: 720, frameRate: 30 }) };
  const stream = Object.assign(new MediaStream(), {
    getTracks: () => [track],
    getVideoTracks: () => [track],
  });
  return { stream, track };
}

let granted: ReturnType<typeof deferred<MediaStream>>;

beforeEach(() => {
  granted = deferred<MediaStream>();
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      getUserMedia: vi.fn(() => granted.promise),
      enumerateDevices: () => Promise.resolve([]),
      addEventListener: () => {},
      removeEventListener: () => {},
    },
  });
});
afterEach(cleanup);

function show() {
  return render(
    <TooltipProvider>
      <CallsSection />
    </TooltipProvider>,
  );
}

describe('the camera check', () => {
  it('stops a stream granted after the section closed', async () => {
    const { unmount } = show();
    fireEvent.click(screen.getByRole('button', { name: 'Проверить камеру' }));
    // The permission prompt is still up when the section goes.
    unmount();
    const { stream, track } = cameraStream();
    await act(async () => {
      granted.resolve(stream);
      await granted.promise;
    });
    expect(track.stop).toHaveBeenCalledOnce();
  });

  it('keeps a stream granted while shown until "Выключить"', async () => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Проверить камеру' }));
    const { stream, track } = cameraStream();
    await act(async () => {
      granted.resolve(stream);
      await granted.promise;
    });
    await screen.findByLabelText('Просмотр камеры');
    expect(track.stop).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Выключить' }));
    expect(track.stop).toHaveBeenCalledOnce();
  });
});
