import { randomBytes } from 'node:crypto';

/** A Google sign-in or linking under way: what the start asked for, until the consent page. */
export interface GoogleFlow {
  id: string;
  codeChallenge: string;
  mode: 'login' | 'link';
  platform: 'desktop' | 'android' | 'web';
  webOrigin: string | null;
  /** The caller of a `link` start. */
  userId: string | null;
}

/** What the consent page hands back through the return link: one exchange within its life. */
export interface GoogleTicket {
  flow: GoogleFlow;
  /** The Google account the person chose on the consent page. */
  identity: string;
  expiresAt: number;
}

export const GOOGLE_TICKET_TTL_SEC = 5 * 60;

/** The fake Google: flows, single-use tickets and the identities linked to accounts. */
export class GoogleStore {
  private readonly flows = new Map<string, GoogleFlow>();
  private readonly tickets = new Map<string, GoogleTicket>();
  private readonly linked = new Map<string, string>();

  constructor(
    private readonly newId: () => string,
    private readonly now: () => number,
  ) {}

  start(fields: Omit<GoogleFlow, 'id'>): GoogleFlow {
    const flow = { id: this.newId(), ...fields };
    this.flows.set(flow.id, flow);
    return flow;
  }

  /** Ends the flow with the chosen account; gives the ticket, or undefined for an unknown flow. */
  approve(flowId: string, identity: string): { ticket: string; flow: GoogleFlow } | undefined {
    const flow = this.flows.get(flowId);
    if (!flow) return undefined;
    this.flows.delete(flowId);
    const ticket = randomBytes(32).toString('base64url');
    this.tickets.set(ticket, {
      flow,
      identity,
      expiresAt: this.now() + GOOGLE_TICKET_TTL_SEC * 1000,
    });
    return { ticket, flow };
  }

  /** The ticket's record, once: a used or expired ticket gives undefined. */
  redeem(ticket: string): GoogleTicket | undefined {
    const found = this.tickets.get(ticket);
    this.tickets.delete(ticket);
    return found && found.expiresAt > this.now() ? found : undefined;
  }

  link(identity: string, userId: string): void {
    this.linked.set(identity, userId);
  }

  /** Forgets every Google account linked to the user: none signs in to it any more. */
  unlinkUser(userId: string): void {
    for (const [identity, linkedTo] of this.linked) {
      if (linkedTo === userId) this.linked.delete(identity);
    }
  }

  userOf(identity: string): string | undefined {
    return this.linked.get(identity);
  }

  clear(): void {
    this.flows.clear();
    this.tickets.clear();
    this.linked.clear();
  }
}
