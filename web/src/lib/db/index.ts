export { DB_NAME, DB_VERSION, LocalDb, SCHEMA_VERSION, upgradeSchema } from './localDb';
export type {
  DecryptedTable,
  KeloChatDb,
  KeloChatSchema,
  LocalDbOptions,
  OutboxTable,
} from './localDb';
export type { DecryptedMessage, OutboxFile, OutboxItem, OutboxStatus } from './records';
