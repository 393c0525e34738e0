export function testScale(env?: Record<string, string | undefined>, cores?: number): number;
export function scaledMs(ms: number): number;
