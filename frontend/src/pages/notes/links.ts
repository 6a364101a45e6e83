// What a link in a note leads to. Only web and mail addresses, notes inside the notes folder and
// saved requests are followed; everything else is reported as unsupported.

export type LinkTarget =
  | { kind: 'url'; url: string }
  | { kind: 'note'; path: string }
  | { kind: 'request'; id: string }
  | { kind: 'unsupported' };

const UNSUPPORTED: LinkTarget = { kind: 'unsupported' };

function decode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

/** Resolves a link found in the note at `notePath` (a path inside the notes folder). */
export function linkTarget(href: string, notePath: string): LinkTarget {
  const link = href.trim();
  if (!link || link.startsWith('#')) return UNSUPPORTED;
  if (/^request:/i.test(link)) {
    const id = decode(link.slice('request:'.length));
    return id ? { kind: 'request', id } : UNSUPPORTED;
  }
  if (/^(https?|mailto):/i.test(link)) return { kind: 'url', url: link };
  if (/^[a-z][a-z0-9+.-]*:/i.test(link) || link.startsWith('//')) return UNSUPPORTED;

  const cut = link.search(/[?#]/);
  const decoded = decode(cut < 0 ? link : link.slice(0, cut));
  if (decoded === null || !/\.md$/i.test(decoded)) return UNSUPPORTED;
  const segments = decoded.startsWith('/') ? [] : notePath.split('/').slice(0, -1);
  for (const segment of decoded.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (segments.length === 0) return UNSUPPORTED;
      segments.pop();
    } else {
      segments.push(segment);
    }
  }
  return segments.length ? { kind: 'note', path: segments.join('/') } : UNSUPPORTED;
}
