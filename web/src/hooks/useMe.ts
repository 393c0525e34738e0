import type { Me } from '@kelo/shared';
import { useSession } from '../stores';

export function useMe(): Me | null {
  return useSession((state) => state.me);
}
