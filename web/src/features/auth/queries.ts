// The server calls of the wizard that the cache holds.
import { useQuery } from '@tanstack/react-query';
import { services } from '../../lib/services';
import type { ChannelAvailability } from './otpChannel';

const FIVE_MINUTES = 5 * 60_000;

/** What the server can deliver; undefined while loading or after a failure. */
export function useOtpChannels(): ChannelAvailability | undefined {
  const { data } = useQuery({
    queryKey: ['auth', 'otpChannels'],
    queryFn: () => services().api.auth.otpChannels(),
    staleTime: FIVE_MINUTES,
    retry: 1,
  });
  return data === undefined ? undefined : { telegram: data.telegram, sms: data.sms };
}
