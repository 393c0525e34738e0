import { describe, expect, it } from 'vitest';
import { appConfig, downloads, issuesOf, parsed } from '../testing/fixtures';
import { appConfigSchema, compareVersions } from './app';

describe('appConfigSchema', () => {
  it('accepts a configuration with all four downloads', () => {
    expect(parsed(appConfigSchema, appConfig).downloads).toEqual(downloads);
  });

  it('fails as a whole when downloads lacks android', () => {
    const { android: _android, ...withoutAndroid } = downloads;
    expect(issuesOf(appConfigSchema, { ...appConfig, downloads: withoutAndroid })).toEqual([
      expect.stringMatching(/^downloads\.android: /),
    ]);
  });

  it('fails as a whole when downloads has a fifth key', () => {
    const withLinux = { ...downloads, linux: 'https://example.com/kelo.deb' };
    expect(issuesOf(appConfigSchema, { ...appConfig, downloads: withLinux })).toEqual([
      expect.stringMatching(/^downloads: /),
    ]);
  });

  it.each([
    ['an unknown announcement level', { id: 'a', text: 'Hi', level: 'danger', link: null }],
    [
      'an announcement text over 500',
      { id: 'a', text: 'x'.repeat(501), level: 'info', link: null },
    ],
  ])('rejects %s', (_, announcement) => {
    expect(issuesOf(appConfigSchema, { ...appConfig, announcement })).toEqual([
      expect.stringMatching(/^announcement\./),
    ]);
  });
});

describe('compareVersions', () => {
  it.each([
    ['0.3.0', '0.3', 0],
    ['1.0', '1.0.0', 0],
    ['0.2.9', '0.3.0', -1],
    ['0.10.0', '0.9.3', 1],
    ['1.2.x', '1.2.0', 0],
    ['1-beta.0', '1.0', 0],
    ['1.2.3', '1.2.3.1', -1],
    ['2', '10', -1],
    [' 1.+2', '1.2', 0],
    ['1.-1', '1.0', -1],
    ['', '0', 0],
    ['0.3.1', '0.3.0', 1],
  ])('%j against %j gives %d', (first, second, order) => {
    expect(compareVersions(first, second)).toBe(order);
  });
});
