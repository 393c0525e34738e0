// A stand-in for `navigator.locks` that serialises exclusive requests per name and records them.
export class FakeLocks {
  readonly requested: { name: string; mode: LockMode | undefined }[] = [];
  held = new Set<string>();
  private readonly queues = new Map<string, Promise<unknown>>();

  request<T>(name: string, options: LockOptions, callback: LockGrantedCallback<T>): Promise<T> {
    this.requested.push({ name, mode: options.mode });
    const before = this.queues.get(name) ?? Promise.resolve();
    const run = before.then(async () => {
      this.held.add(name);
      try {
        return await callback({ name, mode: options.mode ?? 'exclusive' });
      } finally {
        this.held.delete(name);
      }
    });
    this.queues.set(
      name,
      run.catch(() => {}),
    );
    return run;
  }

  query(): Promise<LockManagerSnapshot> {
    return Promise.resolve({ held: [], pending: [] });
  }

  asLockManager(): LockManager {
    return this as unknown as LockManager;
  }
}
