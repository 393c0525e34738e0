import type { ServerEvent } from '@kelo/shared';
import { serverEventSchema, WS_CLOSE } from '@kelo/shared';
import { WebSocket } from 'ws';

import type { BugLog } from '../bugs.js';
import { summarizeIssues } from '../schema.js';
import type { Session } from '../state/sessions.js';

export interface Connection {
  socket: WebSocket;
  /** Set once the socket has authenticated. */
  identity: { userId: string; sessionId: string } | null;
}

/** Every open realtime socket, and the ways the rest of the server reaches them. */
export class RealtimeHub {
  private readonly connections = new Set<Connection>();

  constructor(private readonly bugs: BugLog) {}

  add(connection: Connection): void {
    this.connections.add(connection);
  }

  remove(connection: Connection): void {
    this.connections.delete(connection);
  }

  /** Sends a frame after checking it against the contract; a frame that fails is a server bug. */
  send(connection: Connection, frame: ServerEvent): boolean {
    const checked = serverEventSchema.safeParse(frame);
    if (!checked.success) {
      this.bugs.record(
        `realtime frame ${describe(frame)}`,
        'frame broke serverEventSchema',
        summarizeIssues(checked.error),
      );
      return false;
    }
    if (connection.socket.readyState !== WebSocket.OPEN) return false;
    connection.socket.send(JSON.stringify(frame));
    return true;
  }

  /** Sends to the authenticated sockets of one user, or of everyone when userId is null. */
  sendToUser(userId: string | null, frame: ServerEvent, skip?: (c: Connection) => boolean): number {
    let sent = 0;
    for (const connection of this.authenticated()) {
      if (userId !== null && connection.identity?.userId !== userId) continue;
      if (skip?.(connection)) continue;
      if (this.send(connection, frame)) sent += 1;
    }
    return sent;
  }

  /** Closes the sockets of one user (all sockets, authenticated or not, when userId is null). */
  closeUser(userId: string | null, code: number, reason = ''): number {
    let closed = 0;
    for (const connection of [...this.connections]) {
      if (userId !== null && connection.identity?.userId !== userId) continue;
      connection.socket.close(code, reason);
      closed += 1;
    }
    return closed;
  }

  /** Cuts the sockets of one user (or all) without a close frame, as a lost network would. */
  terminateUser(userId: string | null): number {
    let cut = 0;
    for (const connection of [...this.connections]) {
      if (userId !== null && connection.identity?.userId !== userId) continue;
      connection.socket.terminate();
      cut += 1;
    }
    return cut;
  }

  /** The session's own sockets close with 4403; the user's other sockets hear about it. */
  sessionRevoked(session: Session): void {
    for (const connection of [...this.connections]) {
      if (connection.identity?.sessionId === session.id) {
        connection.socket.close(WS_CLOSE.sessionRevoked, 'session revoked');
      }
    }
    this.sendToUser(
      session.userId,
      { type: 'session.revoked', sessionId: session.id },
      (connection) => connection.identity?.sessionId === session.id,
    );
  }

  authenticated(): Connection[] {
    return [...this.connections].filter((connection) => connection.identity !== null);
  }

  size(): number {
    return this.connections.size;
  }
}

function describe(frame: unknown): string {
  const type = (frame as { type?: unknown } | null)?.type;
  return typeof type === 'string' ? type : '(no type)';
}
