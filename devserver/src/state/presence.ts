/**
 * When each user's last socket closed (a user with an open socket is online), and who has asked
 * about whose presence: only those watchers hear a user come and go.
 */
export class PresenceStore {
  private readonly lastSeen = new Map<string, number>();
  private readonly watchersOf = new Map<string, Set<string>>();

  seen(userId: string, at: number): void {
    this.lastSeen.set(userId, at);
  }

  lastSeenAt(userId: string): number | null {
    return this.lastSeen.get(userId) ?? null;
  }

  watch(watcherId: string, userIds: readonly string[]): void {
    for (const userId of userIds) {
      if (userId === watcherId) continue;
      const watchers = this.watchersOf.get(userId) ?? new Set<string>();
      watchers.add(watcherId);
      this.watchersOf.set(userId, watchers);
    }
  }

  watchers(userId: string): string[] {
    return [...(this.watchersOf.get(userId) ?? [])];
  }

  clear(): void {
    this.lastSeen.clear();
    this.watchersOf.clear();
  }
}
