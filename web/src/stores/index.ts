export * from './app';
export * from './drafts';
export * from './hostDns';
export * from './session';
export * from './settings';
export * from './toasts';
export * from './ui';
