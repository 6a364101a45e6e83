// Host texts of a certificate set as the user types or pastes them: a URL, "host:port", a
// bracketed IPv6 address or a bare name, each reduced to a host and a port and then judged.

export const DEFAULT_PORT = 443;
export const MAX_PORT = 65535;

export interface HostPort {
  host: string;
  /** 0 when a port was written but is not a positive integer. */
  port: number;
}

const positive = (text: string) => (/^\d+$/.test(text) && Number(text) > 0 ? Number(text) : 0);

/** One host text to its host and port, or null when no host is left. */
export function parseHost(input: string, defaultPort = DEFAULT_PORT): HostPort | null {
  let text = input.trim();
  const scheme = text.indexOf('://');
  if (scheme >= 0) text = text.slice(scheme + 3);
  const cut = text.search(/[/?#]/);
  if (cut >= 0) text = text.slice(0, cut);
  const at = text.lastIndexOf('@');
  if (at >= 0) text = text.slice(at + 1);
  let port = defaultPort;
  const bracketed = /^\[([^\]]*)\]:(.*)$/.exec(text);
  if (bracketed) {
    text = `[${bracketed[1]}]`;
    port = positive(bracketed[2]!);
  } else if (!text.includes('[') && text.split(':').length === 2) {
    const [host, written] = text.split(':') as [string, string];
    text = host;
    port = positive(written);
  }
  if (text.startsWith('[') && text.endsWith(']')) text = text.slice(1, -1);
  text = text.toLowerCase();
  if (text.endsWith('.')) text = text.slice(0, -1);
  return text ? { host: text, port } : null;
}

export function isIPv4(text: string): boolean {
  const parts = text.split('.');
  return parts.length === 4 && parts.every((p) => /^(0|[1-9]\d{0,2})$/.test(p) && Number(p) <= 255);
}

export function isIPv6(text: string): boolean {
  if (!text.includes(':') || !/^[0-9a-f:.]+$/i.test(text)) return false;
  try {
    return new URL(`http://[${text}]/`).hostname.length > 2;
  } catch {
    return false;
  }
}

const LABEL = /^[-a-z0-9\p{L}\p{Nd}\p{M}]+$/iu;

export function isValidHost(host: string): boolean {
  if (isIPv4(host) || isIPv6(host)) return true;
  if (new TextEncoder().encode(host).length > 253 || /^[\d.]+$/.test(host) || host.includes(':')) return false;
  const labels = host.split('.');
  if (!labels.every((l) => l !== '' && !l.startsWith('-') && !l.endsWith('-') && LABEL.test(l))) return false;
  const ascii = labels.map((l) => (/^[\x00-\x7f]*$/.test(l) ? l : `xn--${punycode(l)}`));
  return ascii.join('.').length <= 253 && ascii.every((l) => l.length <= 63);
}

export type HostProblem = '' | 'host' | 'port';

/** What is wrong with one row: its host text parsed with its port as the default port. */
export function rowProblem(hostText: string, port: number): HostProblem {
  const parsed = parseHost(hostText, port);
  if (!parsed || !isValidHost(parsed.host)) return 'host';
  return Number.isInteger(parsed.port) && parsed.port >= 1 && parsed.port <= MAX_PORT ? '' : 'port';
}

/** A port field's entry: anything but a positive number is the default port. */
export function portOf(text: string): number {
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? Math.round(value) : DEFAULT_PORT;
}

const QUOTES = /^["'`“”„‘’«»‹›]+|["'`“”„‘’«»‹›]+$/g;

export interface PasteWords {
  entries: HostPort[];
  skipped: number;
}

/** A pasted text to its distinct host and port pairs and the number of words that are no host. */
export function pasteWords(text: string): PasteWords {
  const entries: HostPort[] = [];
  const seen = new Set<string>();
  let skipped = 0;
  for (const raw of text.split(/[\s,;]+/)) {
    if (!raw) continue;
    const word = raw.replace(QUOTES, '').replace(/^[(<]/, '').replace(/[)>]$/, '');
    const parsed = word ? parseHost(word) : null;
    const counts =
      parsed && (parsed.host === 'localhost' || isIPv6(parsed.host) || (parsed.host.includes('.') && !parsed.host.split('.').includes('')));
    if (!counts) {
      skipped++;
      continue;
    }
    const key = `${parsed.host}:${parsed.port}`;
    if (seen.has(key)) continue;
    seen.add(key);
    entries.push(parsed);
  }
  return { entries, skipped };
}

/** RFC 3492 Punycode of one label (the part after "xn--"). */
export function punycode(label: string): string {
  const BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700;
  const points = Array.from(label, (c) => c.codePointAt(0)!);
  const digit = (d: number) => String.fromCharCode(d < 26 ? 97 + d : 22 + d);
  const adapt = (delta: number, count: number, first: boolean) => {
    delta = first ? Math.floor(delta / DAMP) : delta >> 1;
    delta += Math.floor(delta / count);
    let k = 0;
    for (; delta > ((BASE - TMIN) * TMAX) >> 1; k += BASE) delta = Math.floor(delta / (BASE - TMIN));
    return k + Math.floor(((BASE - TMIN + 1) * delta) / (delta + SKEW));
  };
  let out = points.filter((p) => p < 0x80).map((p) => String.fromCharCode(p)).join('');
  const basic = out.length;
  let handled = basic;
  if (basic) out += '-';
  let n = 0x80, delta = 0, bias = 72;
  while (handled < points.length) {
    const m = Math.min(...points.filter((p) => p >= n));
    delta += (m - n) * (handled + 1);
    n = m;
    for (const p of points) {
      if (p < n) delta++;
      if (p !== n) continue;
      let q = delta;
      for (let k = BASE; ; k += BASE) {
        const th = k <= bias ? TMIN : k >= bias + TMAX ? TMAX : k - bias;
        if (q < th) break;
        out += digit(th + ((q - th) % (BASE - th)));
        q = Math.floor((q - th) / (BASE - th));
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled === basic);
      delta = 0;
      handled++;
    }
    delta++;
    n++;
  }
  return out;
}
