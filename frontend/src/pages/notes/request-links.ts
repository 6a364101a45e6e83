// The saved requests a note can link to, and the Markdown link to one. The link names the
// request by its identifier, so renaming or moving the request keeps it working.

import type { CollectionNodeDTO } from '../../bridge/clients/client';

export interface LinkableRequest {
  id: string;
  method: string;
  name: string;
  /** The folders above the request, joined by " / "; empty at the top level. */
  folder: string;
}

/** Every request of the collections, depth first, with its folder path. */
export function linkableRequests(tree: readonly CollectionNodeDTO[]): LinkableRequest[] {
  const out: LinkableRequest[] = [];
  const walk = (nodes: readonly CollectionNodeDTO[], folders: string[]) => {
    for (const node of nodes) {
      if (node.kind === 'folder') walk(node.children, [...folders, node.name]);
      else if (node.kind === 'request') out.push({ id: node.id, method: node.method, name: node.name, folder: folders.join(' / ') });
    }
  };
  walk(tree, []);
  return out;
}

/** The requests whose method, name and folder path, joined by spaces, contain the filter text. */
export function filterRequests(requests: readonly LinkableRequest[], filter: string): LinkableRequest[] {
  const needle = filter.trim().toLowerCase();
  if (!needle) return [...requests];
  return requests.filter((r) => `${r.method} ${r.name} ${r.folder}`.toLowerCase().includes(needle));
}

// Parentheses would end the link target early: they are encoded too.
const encodeTarget = (id: string) => encodeURIComponent(id).replace(/[()!'*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);

/** "[METHOD name](request:id)": brackets would end the link text early, so they are dropped. */
export function requestLink(request: Pick<LinkableRequest, 'id' | 'method' | 'name'>): string {
  const text = `${request.method} ${request.name}`.replace(/[[\]]/g, '');
  return `[${text}](request:${encodeTarget(request.id)})`;
}
