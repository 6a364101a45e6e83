// Workspace-scoped stores register here: on every workspace switch each is attached to the new
// workspace id (dropping its data and ignoring answers for the old id) and, with a workspace
// open, loaded. Pages of later features add theirs.

export interface ScopedStore {
  attach(workspaceId: string): void;
  load?(): void;
}

const stores = new Set<ScopedStore>();

export function registerScopedStore(store: ScopedStore): () => void {
  stores.add(store);
  return () => stores.delete(store);
}

export function attachScopedStores(workspaceId: string) {
  for (const store of stores) {
    store.attach(workspaceId);
    if (workspaceId) store.load?.();
  }
}
