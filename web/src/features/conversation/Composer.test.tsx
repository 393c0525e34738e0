// @vitest-environment happy-dom
import type { ChatSummary } from '@kelo/shared';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../lib/apiError';
import { keys } from '../../lib/cache';
import type { OutboxFile } from '../../lib/outbox';
import type { Services } from '../../lib/services';
import { useDrafts, useSession, useToasts, useUi } from '../../stores';
import { chat, chatId, ME_ID, message } from '../../testing/chatFixtures';
import { deferred, type Deferred } from '../../testing/fakeTransport';
import { ME } from '../../testing/fixtures';
import { TooltipProvider } from '../../ui';
import { Composer } from './Composer';

const CHAT = chatId(1);

/** Each upload waits until the test settles it. */
const uploads: { file: File; encrypted: boolean; done: Deferred<OutboxFile> }[] = [];
vi.mock('../../lib/media', () => ({
  uploadAttachment: (file: File, encrypted: boolean) => {
    const done = deferred<OutboxFile>();
    uploads.push({ file, encrypted, done });
    return done.promise;
  },
}));

vi.mock('../../lib/recorder', () => ({ recordingSupported: () => true }));
// The recorder bar itself is tested on its own; here only its end matters.
vi.mock('./notes/NoteRecorderBar', () => ({
  NoteRecorderBar: ({ onDone }: { onDone: () => void }) => (
    <button type="button" onClick={onDone}>
      note sent
    </button>
  ),
}));

const enqueue = vi.fn();
const editMessage = vi.fn();
const send = vi.fn(() => true);
let chatList: Deferred<{ chats: ChatSummary[] }>;
let queryClient: QueryClient;
vi.mock('../../lib/services', () => ({
  services: () =>
    ({
      api: {
        chats: {
          list: () => chatList.promise,
          history: () => Promise.resolve({ items: [], nextCursor: null }),
        },
      },
      e2ee: {
        open: (m: unknown) => Promise.resolve(m),
        openAll: (m: unknown) => Promise.resolve(m),
      },
      outbox: { enqueue },
      realtime: { send },
      editMessage,
      queryClient,
    }) as unknown as Services,
}));

const result = (name: string): OutboxFile => ({
  attachmentId: `0191f3a2-7c1e-7a10-8b2c-${name.padStart(12, '0')}`,
  name,
  mime: 'text/plain',
  size: 1,
});

/** A few turns of the event loop: the query, its opening step and the render that follows. */
const settle = () =>
  act(async () => {
    for (let turn = 0; turn < 3; turn += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });

beforeEach(() => {
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  chatList = deferred();
  useSession.setState({ me: ME });
  uploads.length = 0;
});

afterEach(() => {
  cleanup();
  useUi.getState().reset();
  useDrafts.getState().reset();
  useToasts.setState({ toasts: [] });
  enqueue.mockReset();
  editMessage.mockReset();
  send.mockClear();
});

async function open(listed: ChatSummary | null = chat(1)) {
  render(
    <QueryClientProvider client={queryClient}>
      <TooltipProvider>
        <Composer chatId={CHAT} details={undefined} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  if (listed) {
    chatList.resolve({ chats: [listed] });
    await settle();
  }
}

const field = () => screen.getByRole('textbox', { name: 'Текст сообщения' });
const typeText = (text: string) => fireEvent.change(field(), { target: { value: text } });
const chooseFiles = (...names: string[]) => {
  const chooser = document.querySelector<HTMLInputElement>('[data-file-chooser]');
  if (!chooser) throw new Error('no file chooser');
  const files = names.map((name) => new File(['x'], name, { type: 'text/plain' }));
  fireEvent.change(chooser, { target: { files } });
};
const sendButton = () => screen.getByRole('button', { name: 'Отправить' });
const toasts = () => useToasts.getState().toasts.map(({ message, tone }) => [message, tone]);

describe('the composer', () => {
  it('waits while one of three uploads runs, then sends the finished ones in tray order', async () => {
    enqueue.mockResolvedValue({});
    await open();
    chooseFiles('a.txt', 'b.txt', 'c.txt');
    await settle();
    expect(uploads.map((u) => [u.file.name, u.encrypted])).toEqual([
      ['a.txt', false],
      ['b.txt', false],
      ['c.txt', false],
    ]);
    uploads[0]?.done.resolve(result('a'));
    uploads[2]?.done.resolve(result('c'));
    await settle();
    typeText('caption');
    expect(sendButton()).toHaveProperty('disabled', true);
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(enqueue).not.toHaveBeenCalled();

    uploads[1]?.done.resolve(result('b'));
    await settle();
    fireEvent.click(sendButton());
    await settle();
    expect(enqueue.mock.calls).toEqual([
      [CHAT, 'caption', { files: [result('a'), result('b'), result('c')] }],
    ]);
    expect(screen.queryByRole('list', { name: 'Вложения' })).toBeNull();
  });

  it('sends finished attachments alone with an empty text and leaves a failed one out', async () => {
    enqueue.mockResolvedValue({});
    await open();
    chooseFiles('a.txt', 'broken.txt');
    await settle();
    uploads[0]?.done.resolve(result('a'));
    uploads[1]?.done.reject(new ApiError(500, 'internal', 'boom'));
    await settle();
    expect(screen.getByText('Ошибка')).toBeTruthy();
    fireEvent.click(sendButton());
    await settle();
    expect(enqueue.mock.calls).toEqual([[CHAT, '', { files: [result('a')] }]]);
  });

  it('drops the late result of a removed tile', async () => {
    enqueue.mockResolvedValue({});
    await open();
    chooseFiles('keep.txt', 'gone.txt');
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Убрать gone.txt' }));
    uploads[1]?.done.resolve(result('gone'));
    uploads[0]?.done.resolve(result('keep'));
    await settle();
    fireEvent.click(sendButton());
    await settle();
    expect(enqueue.mock.calls).toEqual([[CHAT, '', { files: [result('keep')] }]]);
  });

  it('uploads nothing while the chat’s encryption is unknown, then seals what waited', async () => {
    await open(null);
    const attach = screen.getByRole('button', { name: /Прикрепить файл/ });
    expect(attach).toHaveProperty('disabled', true);
    // A paste still fills the tray; the tile waits without a result, so sending waits too.
    const pasted = new File(['secret'], 'secret.txt', { type: 'text/plain' });
    fireEvent.paste(field(), { clipboardData: { files: [pasted], types: ['Files'] } });
    await settle();
    expect(uploads).toEqual([]);
    expect(document.querySelector('[data-tile-state]')?.getAttribute('data-tile-state')).toBe(
      'uploading',
    );
    expect(sendButton()).toHaveProperty('disabled', true);

    chatList.resolve({ chats: [chat(1, { isE2ee: true })] });
    await settle();
    expect(uploads.map((u) => [u.file.name, u.encrypted])).toEqual([['secret.txt', true]]);
    expect(
      screen.getByRole('button', { name: 'Прикрепить файл (будет зашифрован)' }),
    ).toHaveProperty('disabled', false);
  });

  it('gives the text, the reply target and the finished files back when the outbox refuses', async () => {
    enqueue.mockRejectedValue(new ApiError(0, 'network', 'database write failed'));
    await open();
    const answered = message(4);
    act(() => useUi.getState().setReplyTo(CHAT, answered));
    chooseFiles('a.txt');
    await settle();
    uploads[0]?.done.resolve(result('a'));
    await settle();
    typeText('  keep me  ');
    fireEvent.click(sendButton());
    await settle();
    expect(enqueue.mock.calls).toEqual([
      [CHAT, 'keep me', { replyToId: answered.id, files: [result('a')] }],
    ]);
    expect(field()).toHaveProperty('value', '  keep me  ');
    expect(useUi.getState().replyTo[CHAT]).toEqual(answered);
    expect(document.querySelector('[data-tile-state]')?.getAttribute('data-tile-state')).toBe(
      'done',
    );
    expect(toasts()).toEqual([['Нет соединения с сервером', 'error']]);
  });

  it('refuses a text over 4096 characters and keeps it; sends 4096 with blanks around trimmed', async () => {
    enqueue.mockResolvedValue({});
    await open();
    typeText('я'.repeat(4097));
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(enqueue).not.toHaveBeenCalled();
    expect(toasts()).toEqual([['Сообщение длиннее 4096 символов', 'error']]);
    expect((field() as HTMLTextAreaElement).value).toHaveLength(4097);

    typeText(`\n ${'я'.repeat(4096)} `);
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(enqueue.mock.calls).toEqual([[CHAT, 'я'.repeat(4096), {}]]);
    expect(field()).toHaveProperty('value', '');
  });

  it('Arrow Up edits the newest own message, replacing the draft; an unchanged save sends nothing', async () => {
    await open();
    queryClient.setQueryData(keys.messages(CHAT), {
      pages: [
        {
          items: [
            message(3, { senderId: ME_ID, deletedAt: '2026-01-01T00:00:00.000Z', body: null }),
            message(2, { senderId: ME_ID, body: 'older own' }),
          ],
          nextCursor: null,
        },
      ],
      pageParams: [null],
    });
    await settle();
    fireEvent.keyDown(field(), { key: 'ArrowUp' });
    await settle();
    expect(field()).toHaveProperty('value', 'older own');
    expect(useDrafts.getState().drafts[CHAT]).toBe('older own');
    expect(screen.getByText('Редактирование')).toBeTruthy();
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(editMessage).not.toHaveBeenCalled();
    expect(useUi.getState().editing[CHAT]).toBeUndefined();
    expect(field()).toHaveProperty('value', '');
  });

  it.each([
    ['a reply', (m: ReturnType<typeof message>) => useUi.getState().setReplyTo(CHAT, m)],
    ['an edit', (m: ReturnType<typeof message>) => useUi.getState().setEditing(CHAT, m)],
  ])('%s begun again on the same message takes the focus back to the field', async (_, begin) => {
    await open();
    const target = message(2, { senderId: ME_ID, body: 'own' });
    for (let round = 0; round < 2; round += 1) {
      field().blur();
      expect(document.activeElement).not.toBe(field());
      act(() => begin(target));
      await settle();
      expect(document.activeElement).toBe(field());
    }
  });

  it('a failed edit toasts the encryption layer’s own text and keeps the edit', async () => {
    editMessage.mockRejectedValue(new Error('Собеседник ещё не настроил шифрование'));
    await open();
    act(() => useUi.getState().setEditing(CHAT, message(2, { senderId: ME_ID, body: 'old' })));
    await settle();
    typeText('new');
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    await settle();
    expect(toasts()).toEqual([['Собеседник ещё не настроил шифрование', 'error']]);
    expect(field()).toHaveProperty('value', 'new');
    expect(useUi.getState().editing[CHAT]?.body).toBe('old');
  });

  it('never sends on the Enter that commits a composition', async () => {
    enqueue.mockResolvedValue({});
    await open();
    typeText('にほん');
    fireEvent.compositionStart(field());
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.compositionEnd(field());
    // WebKit's committing key: after compositionend, keyCode 229, isComposing false.
    fireEvent.keyDown(field(), { key: 'Enter', keyCode: 229 });
    await settle();
    expect(enqueue).not.toHaveBeenCalled();
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(enqueue).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['drops the reply target', () => useUi.getState().setReplyTo(CHAT, message(4)), 'none'],
    [
      'keeps an edit begun while recording',
      () => useUi.getState().setEditing(CHAT, message(2, { senderId: ME_ID, body: 'old' })),
      'editing',
    ],
  ] as const)('a finished note %s', async (_name, during, left) => {
    await open();
    act(() => useUi.getState().setReplyTo(CHAT, message(4)));
    fireEvent.click(screen.getByRole('button', { name: /Записать голосовое/ }));
    act(during);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'note sent' }));
    await settle();
    const { replyTo, editing } = useUi.getState();
    expect(replyTo[CHAT]).toBeUndefined();
    expect(editing[CHAT] ? 'editing' : 'none').toBe(left);
    if (left === 'editing') expect(screen.getByText('Редактирование')).toBeTruthy();
  });
});

describe('the emoji panel', () => {
  it('stays open across three picks, each added to the text, until Escape', async () => {
    await open();
    typeText('итог: ');
    fireEvent.click(screen.getByRole('button', { name: 'Эмодзи' }));
    for (const emoji of ['😀', '🔥', '☕']) {
      const pick = screen.getByRole('button', { name: emoji });
      // As a pointer does: the press moves the focus onto the button before the click.
      act(() => pick.focus());
      fireEvent.click(pick);
      expect(screen.queryAllByRole('dialog')).toHaveLength(1);
    }
    expect(field()).toHaveProperty('value', 'итог: 😀🔥☕');
    expect(document.activeElement).toBe(field());
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryAllByRole('dialog')).toHaveLength(0);
  });
});
