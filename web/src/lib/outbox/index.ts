export { classifyFailure } from './failure';
export type { FailureVerdict } from './failure';
export { defaultBody, Outbox } from './outbox';
export type { EnqueueOptions, OutboxOptions } from './outbox';
export { createOutboxStore, useOutbox } from './store';
export type { OutboxState, OutboxStore } from './store';
export type { OutboxFile, OutboxItem, OutboxStatus } from '../db/records';
