// @vitest-environment happy-dom
import type { Attachment, Message } from '@kelo/shared';
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Services } from '../../lib/services';
import { bubbleProps } from '../../testing/bubbleProps';
import { attachment, message, PEER_ID } from '../../testing/chatFixtures';
import { TooltipProvider } from '../../ui';
import { RENDER_FAILED_TEXT } from './MessageBoundary';
import { MessageBubble } from './MessageBubble';

/** The message whose file secret lookup throws. */
let broken = '';
/** Records handed to the views as they are, the way unchecked payloads once reached them. */
const records = new Map<string, unknown>();
vi.mock('../../lib/services', () => ({
  services: () =>
    ({
      e2ee: {
        canRead: () => true,
        fileSecret: (messageId: string, attachmentId: string) => {
          if (messageId === broken) throw new TypeError('mime.startsWith is not a function');
          return records.get(attachmentId);
        },
      },
    }) as unknown as Services,
}));

/** Players and tiles of a source by this name throw as they render. */
const BROKEN_NAME = 'сломан';
vi.mock('./attachments/useSource', () => ({
  useSource: (source: { name: string }) => {
    if (source.name === BROKEN_NAME) throw new TypeError('cannot read the source');
    return { url: undefined, state: 'idle', load: () => Promise.resolve(undefined) };
  },
}));

afterEach(() => {
  cleanup();
  broken = '';
  records.clear();
});

function showAll(messages: Message[]) {
  return render(
    <TooltipProvider>
      {messages.map((shown) => (
        <MessageBubble key={shown.id} {...bubbleProps(shown)} />
      ))}
    </TooltipProvider>,
  );
}

describe('MessageBubble render failures', () => {
  it('a throw in a bubble shows the line in place of that message only', () => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    const messages = [
      message(1, { senderId: PEER_ID, body: 'до' }),
      message(2, { senderId: PEER_ID, body: null, attachments: [attachment(1)] }),
      message(3, { senderId: PEER_ID, body: 'после' }),
    ];
    broken = messages[1]!.id;
    showAll(messages);
    console.mockRestore();
    expect(screen.getByText('до')).toBeTruthy();
    expect(screen.getByText('после')).toBeTruthy();
    expect(screen.getAllByText(RENDER_FAILED_TEXT)).toHaveLength(1);
    // A jump to the message still finds its place.
    expect(document.getElementById(`msg-${broken}`)?.textContent).toBe(RENDER_FAILED_TEXT);
  });

  it('a file that cannot render leaves the rest of its message', () => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    const good = attachment(1, { fileName: 'отчёт.pdf' });
    const bad = attachment(2, { encrypted: true });
    records.set(bad.id, { attachmentId: bad.id, name: { evil: true }, mime: 'a/b', size: 1 });
    showAll([message(5, { senderId: PEER_ID, body: 'с файлами', attachments: [good, bad] })]);
    console.mockRestore();
    expect(screen.getByText('с файлами')).toBeTruthy();
    expect(screen.getByText('отчёт.pdf')).toBeTruthy();
    expect(screen.getAllByText(RENDER_FAILED_TEXT)).toHaveLength(1);
  });

  it.each<[string, Partial<Attachment>]>([
    ['a picture', { kind: 'image', mime: 'image/png' }],
    ['a video', { kind: 'video', mime: 'video/mp4' }],
    ['a voice note', { kind: 'voice', mime: 'audio/webm' }],
    ['a video note', { kind: 'video_note', mime: 'video/mp4' }],
  ])('%s that cannot render leaves the rest of its message', (_, fields) => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    const odd = attachment(3, { fileName: BROKEN_NAME, ...fields });
    const good = attachment(4, { fileName: 'отчёт.pdf' });
    showAll([message(6, { senderId: PEER_ID, body: 'с вложениями', attachments: [odd, good] })]);
    console.mockRestore();
    expect(screen.getByText('с вложениями')).toBeTruthy();
    expect(screen.getByText('отчёт.pdf')).toBeTruthy();
    expect(screen.getAllByText(RENDER_FAILED_TEXT)).toHaveLength(1);
  });

  it('tries again once the message changes', () => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    const first = message(4, { senderId: PEER_ID, body: null, attachments: [attachment(1)] });
    broken = first.id;
    const view = render(
      <TooltipProvider>
        <MessageBubble {...bubbleProps(first)} />
      </TooltipProvider>,
    );
    expect(screen.getByText(RENDER_FAILED_TEXT)).toBeTruthy();
    broken = '';
    view.rerender(
      <TooltipProvider>
        <MessageBubble {...bubbleProps({ ...first, body: 'исправлено' })} />
      </TooltipProvider>,
    );
    console.mockRestore();
    expect(screen.queryByText(RENDER_FAILED_TEXT)).toBeNull();
    expect(screen.getByText('исправлено')).toBeTruthy();
  });
});
