// @vitest-environment happy-dom
// A channel admin's own post, laid out as the list lays it out: while unsent it carries its state
// and no actions, since its client id is nothing the server could act on.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Services } from '../../lib/services';
import { ME_ID, message } from '../../testing/chatFixtures';
import { TooltipProvider } from '../../ui';
import { MessageBubble } from './MessageBubble';
import { bubbleLayout, type ChatTraits, type DeliveryState } from './rows';

vi.mock('../../lib/services', () => ({
  services: () =>
    ({ e2ee: { canRead: () => true, fileSecret: () => undefined } }) as unknown as Services,
}));

const CHANNEL: ChatTraits = {
  meId: ME_ID,
  channel: true,
  group: false,
  role: 'admin',
  title: 'Новости',
  signMessages: false,
  reactionsEnabled: true,
  name: () => 'Я',
};

const noop = () => {};
const onRetry = vi.fn();

function showPost(delivery: DeliveryState) {
  const post = message(1, { senderId: ME_ID, body: 'анонс' });
  const layout = bubbleLayout(
    {
      key: post.id,
      message: post,
      outbox: delivery === 'pending' || delivery === 'failed',
      delivery,
    },
    { startsDay: true, joinsOlder: false, joinsNewer: false },
    CHANNEL,
  );
  render(
    <TooltipProvider>
      <MessageBubble
        message={post}
        meId={ME_ID}
        {...layout}
        onReply={noop}
        onEdit={noop}
        onDelete={noop}
        onForward={noop}
        onReact={noop}
        {...(delivery === 'failed' ? { onRetry } : {})}
        onJump={noop}
      />
    </TooltipProvider>,
  );
  const text = screen.getByText('анонс');
  fireEvent.pointerEnter(text.closest('[data-message-row]')!);
  fireEvent.contextMenu(text);
}

const marks = () => screen.queryAllByRole('img').map((mark) => mark.getAttribute('aria-label'));
const offered = () => [
  ...screen.queryAllByRole('menuitem').map((item) => item.textContent),
  // The open context menu hides the rest of the page from the accessibility tree.
  ...screen
    .queryAllByRole('button', { name: 'Действия с сообщением', hidden: true })
    .map(() => 'hover'),
];

afterEach(() => {
  cleanup();
  onRetry.mockClear();
});

describe('a channel admin’s post', () => {
  it.each([
    ['pending', ['отправляется'], false],
    ['failed', ['не отправлено'], true],
  ] as const)('%s shows %s, offers no actions, retries when failed', (delivery, shown, retry) => {
    showPost(delivery);
    expect(marks()).toEqual(shown);
    expect(offered()).toEqual([]);
    const retryButton = screen.queryByRole('button', { name: 'Не отправлено — повторить' });
    expect(retryButton !== null).toBe(retry);
    if (retryButton) fireEvent.click(retryButton);
    expect(onRetry).toHaveBeenCalledTimes(retry ? 1 : 0);
  });

  it.each(['sent', 'delivered', 'read'] as const)(
    '%s shows no mark and offers its actions, "Удалить" among them',
    (delivery) => {
      showPost(delivery);
      expect(marks()).toEqual([]);
      expect(offered()).toContain('Удалить');
      expect(offered()).toContain('hover');
      expect(screen.queryByRole('button', { name: 'Не отправлено — повторить' })).toBeNull();
    },
  );
});
