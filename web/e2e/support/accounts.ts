import type { ControlAccount, ControlClient } from '../../../devserver/src/testing/controlClient';

export interface Pair {
  anna: ControlAccount;
  boris: ControlAccount;
}

/** A freshly reset server holding the two accounts most suites talk between. */
export async function freshPair(server: ControlClient): Promise<Pair> {
  await server.reset();
  const anna = await server.createAccount('+79991230001', 'anna_k');
  const boris = await server.createAccount('+79991230002', 'boris_k');
  return { anna, boris };
}
