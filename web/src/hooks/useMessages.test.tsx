// @vitest-environment happy-dom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { useMessages, usePrefetchMessages } from './useMessages';

const history = vi.fn((_chatId: string, _query: object) => new Promise<never>(() => {}));
vi.mock('../lib/services', () => ({
  services: () => ({ api: { chats: { history } }, e2ee: { openAll: (items: unknown[]) => items } }),
}));

/** Renders without running any effect, as the first render of a view does before it commits. */
function renderOnce(view: () => void) {
  const Probe = () => {
    view();
    return null;
  };
  renderToStaticMarkup(
    <QueryClientProvider client={new QueryClient()}>
      <Probe />
    </QueryClientProvider>,
  );
}

describe('the first page of a chat’s history', () => {
  it.each([
    ['the prefetch asks for it while the view renders', () => usePrefetchMessages('chat-1'), 1],
    ['the list’s own query waits for its effects', () => void useMessages('chat-1'), 0],
  ])('%s', (_name, view, asked) => {
    history.mockClear();
    renderOnce(view);
    expect(history).toHaveBeenCalledTimes(asked);
    if (asked) expect(history).toHaveBeenCalledWith('chat-1', { limit: 50 });
  });
});
