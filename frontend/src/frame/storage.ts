// The web view's local storage: keys begin "varnholt." or "dravo."; a value that cannot be read
// falls back to its default.

export const KNOWN_WORKSPACES_KEY = 'varnholt.workspaces.known';
export const KNOWN_WORKSPACES_LIMIT = 20;

export function readJson<T>(key: string, fallback: T, valid: (value: unknown) => value is T): T {
  try {
    const text = localStorage.getItem(key);
    if (text === null) return fallback;
    const value: unknown = JSON.parse(text);
    return valid(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

/**
 * Reads a value whose key was renamed: the new key when it is set, else the old key's value once,
 * which moves to the new key so that the setting survives the rename.
 */
export function readRenamedJson<T>(key: string, oldKey: string, fallback: T, valid: (value: unknown) => value is T): T {
  try {
    if (localStorage.getItem(key) === null && localStorage.getItem(oldKey) !== null) {
      const value = readJson<T | undefined>(oldKey, undefined, (v): v is T => valid(v));
      localStorage.removeItem(oldKey);
      if (value !== undefined) writeJson(key, value);
    }
  } catch {
    // A refused storage keeps the default.
  }
  return readJson(key, fallback, valid);
}

export function writeJson(key: string, value: unknown) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // A full or refused storage only loses a view preference.
  }
}

export interface KnownWorkspace {
  id: string;
  name: string;
  directory: string;
}

function isKnownList(value: unknown): value is KnownWorkspace[] {
  return (
    Array.isArray(value) &&
    value.every(
      (w) =>
        w !== null &&
        typeof w === 'object' &&
        typeof (w as KnownWorkspace).id === 'string' &&
        typeof (w as KnownWorkspace).name === 'string' &&
        typeof (w as KnownWorkspace).directory === 'string',
    )
  );
}

export function knownWorkspaces(): KnownWorkspace[] {
  return readJson(KNOWN_WORKSPACES_KEY, [], isKnownList);
}

/** Puts a workspace first, replacing its earlier entry; at most 20 are kept. */
export function rememberWorkspace(workspace: KnownWorkspace) {
  const entry = { id: workspace.id, name: workspace.name, directory: workspace.directory };
  const rest = knownWorkspaces().filter((w) => w.id !== entry.id);
  writeJson(KNOWN_WORKSPACES_KEY, [entry, ...rest].slice(0, KNOWN_WORKSPACES_LIMIT));
}
