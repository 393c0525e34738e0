// Handing a DNS mode to the host: the host first, the stored setting only once it accepted.
import { platform } from '../../platform';
import type { DnsMode } from '../../platform/types';
import { toast, useSettings } from '../../stores';

/** The host's refusal is its own plain text, shown as it is. */
function hostText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** True when the host took the mode and it was stored. */
export async function applyDnsMode(mode: DnsMode): Promise<boolean> {
  try {
    await platform().dns.setMode(mode);
  } catch (failure) {
    toast(hostText(failure), 'error');
    return false;
  }
  useSettings.getState().setDns(mode);
  toast('Настройки DNS применены', 'success');
  return true;
}

/**
 * Choosing the custom resolver only records it with the address in the field: the host keeps
 * its mode until the user applies, and the next start hands the recorded one over.
 */
export function chooseCustomDns(url: string): void {
  useSettings.getState().setDns({ mode: 'custom', url });
}
