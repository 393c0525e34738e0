// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Services } from '../../lib/services';
import { useUi } from '../../stores';
import { ME_ID, message } from '../../testing/chatFixtures';
import { TooltipProvider } from '../../ui';
import { MessageBubble } from './MessageBubble';

const openUrl = vi.fn(() => Promise.resolve());
vi.mock('../../lib/services', () => ({
  services: () =>
    ({
      platform: { openUrl },
      e2ee: { canRead: () => true, fileSecret: () => undefined },
    }) as unknown as Services,
}));

const noop = () => {};

function showBubble(body: string) {
  render(
    <TooltipProvider>
      <MessageBubble
        message={message(1, { body })}
        mine={false}
        meId={ME_ID}
        showName={false}
        showAvatar={false}
        avatarSlot={false}
        tail={false}
        canDelete={false}
        onReply={noop}
        onEdit={noop}
        onDelete={noop}
        onForward={noop}
        onReact={noop}
        onJump={noop}
      />
    </TooltipProvider>,
  );
}

afterEach(() => {
  cleanup();
  openUrl.mockClear();
  useUi.setState({ preview: null });
});

describe('a link in a message', () => {
  it.each([
    { text: 'HTTPS://EXAMPLE.ORG/Path?Q=1', opened: 'https://example.org/Path?Q=1' },
    { text: 'Http://Example.org', opened: 'http://example.org/' },
    { text: 'https://example.org/a b', opened: 'https://example.org/a' },
    {
      text: 'https://пример.рф/путь',
      opened: 'https://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C',
    },
  ])('$text opens as $opened', ({ text, opened }) => {
    showBubble(`see ${text}`);
    fireEvent.click(screen.getByRole('link'));
    expect(openUrl.mock.calls).toEqual([[opened]]);
  });

  it('that does not parse opens nothing', () => {
    showBubble('see http://[broken');
    fireEvent.click(screen.getByRole('link'));
    expect(openUrl).not.toHaveBeenCalled();
  });
});
