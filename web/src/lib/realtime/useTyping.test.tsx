// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { useRealtime, useTyping } from './store';

const QUIET_CHAT = '0191f3a2-7c1e-7a10-8b2c-00000000c001';
const BUSY_CHAT = '0191f3a2-7c1e-7a10-8b2c-00000000c002';
const ME = '0191f3a2-7c1e-7a10-8b2c-0000000000a1';
const BORIS = '0191f3a2-7c1e-7a10-8b2c-0000000000b2';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function watch(chatId: string, exceptUserId?: string) {
  const seen: string[][] = [];
  function Typing() {
    seen.push(useTyping(chatId, exceptUserId));
    return null;
  }
  const root = createRoot(document.createElement('div'));
  act(() => root.render(<Typing />));
  return { seen, unmount: () => act(() => root.unmount()) };
}

describe('useTyping', () => {
  afterEach(() => {
    useRealtime.setState({ typing: {} });
  });

  it('does not re-render a view of a chat nobody types in when another chat changes', () => {
    const quiet = watch(QUIET_CHAT);
    act(() => useRealtime.getState().setTyping(BUSY_CHAT, BORIS));
    expect(quiet.seen).toEqual([[]]);
    quiet.unmount();
  });

  it('gives the chat’s typing users without the left-out one', () => {
    const busy = watch(BUSY_CHAT, ME);
    act(() => {
      useRealtime.getState().setTyping(BUSY_CHAT, ME);
      useRealtime.getState().setTyping(BUSY_CHAT, BORIS);
    });
    expect(busy.seen.at(-1)).toEqual([BORIS]);
    busy.unmount();
  });
});
