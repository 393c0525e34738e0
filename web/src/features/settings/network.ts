// Handing a DNS mode to the host: the host first, the stored setting only once it accepted.
import { platform } from '../../platform';
import type { DnsMode } from '../../platform/types';
import { toast, useHostDns, useSettings } from '../../stores';
import { CLOUDFLARE_DOH_URL } from './rules';

/** The host's refusal is its own plain text, shown as it is. */
export function hostText(failure: unknown): string {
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
  useHostDns.getState().setStartupRefusal(null);
  toast('Настройки DNS применены', 'success');
  return true;
}

/**
 * Choosing the custom resolver only records it: the host keeps its mode until the user applies,
 * and the next start hands the recorded one over. What is recorded is the stored custom address
 * (or the suggested one), never an edit of the field the host has not seen. Answers that address.
 */
export function chooseCustomDns(): string {
  const settings = useSettings.getState();
  const url = settings.dnsCustomUrl ?? CLOUDFLARE_DOH_URL;
  settings.setDns({ mode: 'custom', url });
  return url;
}
