// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { DropdownMenu } from 'radix-ui';
import { afterEach, describe, expect, it } from 'vitest';
import { returnFocusUnlessTaken } from './menu';

afterEach(cleanup);

function RowMenu({
  name,
  onCloseAutoFocus,
}: {
  name: string;
  onCloseAutoFocus?: typeof returnFocusUnlessTaken;
}) {
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger>{name}</DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content aria-label={name} onCloseAutoFocus={onCloseAutoFocus}>
          <DropdownMenu.Item>Действие</DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

const open = (name: string) =>
  fireEvent.pointerDown(screen.getByRole('button', { name }), { button: 0, ctrlKey: false });
const menu = (name: string) => screen.queryByRole('menu', { name });
// The closed menu hands the focus back in a task of its own after it has left the page.
const nextTask = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('returnFocusUnlessTaken', () => {
  it.each([
    ['keeps the next menu open', returnFocusUnlessTaken, true],
    ['(without it the hand-back closes the next menu)', undefined, false],
  ])(
    'a menu opened in the moment the previous one leaves the page %s',
    async (_, onCloseAutoFocus, staysOpen) => {
      render(
        <>
          <RowMenu name="Мария" onCloseAutoFocus={onCloseAutoFocus} />
          <RowMenu name="Вера" onCloseAutoFocus={onCloseAutoFocus} />
        </>,
      );
      open('Мария');
      expect(menu('Мария')).not.toBeNull();
      // As a person's click on the next row lands while the first menu goes.
      const opener = new MutationObserver(() => {
        if (menu('Мария')) return;
        opener.disconnect();
        open('Вера');
      });
      opener.observe(document.body, { childList: true, subtree: true });
      act(() => void fireEvent.keyDown(menu('Мария')!, { key: 'Escape' }));
      await nextTask();
      await nextTask();
      expect(menu('Мария')).toBeNull();
      expect(menu('Вера') !== null).toBe(staysOpen);
    },
  );

  it('hands the focus back to the trigger when nothing else took it', async () => {
    render(<RowMenu name="Мария" onCloseAutoFocus={returnFocusUnlessTaken} />);
    open('Мария');
    act(() => void fireEvent.keyDown(menu('Мария')!, { key: 'Escape' }));
    await nextTask();
    expect(menu('Мария')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Мария' }));
  });
});
