// The trees key a folder row "folder:" and its path.

/** Open folder keys for every leading part of a path: "a/b" gives "folder:a" and "folder:a/b". */
export function folderKeys(path: string): string[] {
  const parts = path.split('/').filter(Boolean);
  return parts.map((_, i) => `folder:${parts.slice(0, i + 1).join('/')}`);
}
