import type { BugLog } from './bugs.js';
import type { Clock } from './clock.js';
import type { FaultPlan } from './control/faults.js';
import type { RealtimeFaults } from './control/realtimeFaults.js';
import type { LogSink } from './log.js';
import type { RealtimeHub } from './realtime/hub.js';
import type { DevState } from './state/index.js';

/** What every part of the server shares: state, time, ids, logging and the open sockets. */
export interface DevContext {
  state: DevState;
  clock: Clock;
  newId: () => string;
  log: LogSink;
  bugs: BugLog;
  realtime: RealtimeHub;
  faults: FaultPlan;
  /** Planned faults of realtime sends (dropped acks, error answers). */
  realtimeFaults: RealtimeFaults;
}
