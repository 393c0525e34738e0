// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CHECK_FAILED_TEXT, INSTALL_FAILED_TEXT } from '../../../lib/updates';
import { initPlatform } from '../../../platform';
import type { Platform } from '../../../platform/types';
import { useApp } from '../../../stores';
import { TooltipProvider } from '../../../ui';
import { UpdatesSection } from './UpdatesSection';

beforeEach(async () => {
  await initPlatform({ os: 'linux' } as Platform);
});
afterEach(cleanup);

/** How often `text` stands in the section. */
const count = (text: string) => document.body.textContent.split(text).length - 1;

describe('UpdatesSection', () => {
  it.each([
    ['the status line’s own text', CHECK_FAILED_TEXT],
    ['a text of its own', 'нет сети'],
    ['the installer’s text', INSTALL_FAILED_TEXT],
  ])('names a failure with %s once', (_case, message) => {
    useApp.setState({ update: { status: 'error', message } });
    render(
      <TooltipProvider>
        <UpdatesSection />
      </TooltipProvider>,
    );
    screen.getByText(CHECK_FAILED_TEXT);
    expect(count(CHECK_FAILED_TEXT)).toBe(1);
    expect(count(message)).toBe(1);
  });
});
