// Proxy rules (chaos and breakpoints) match hosts without their ports: the core drops a typed
// port, so the rule covers that host on every port. The editors say so while the field holds one.

/** The host a rule keeps of a typed "host:port" (an IPv6 address in brackets), else "". */
export function hostWithoutPort(typed: string): string {
  const m = /^(\[[^\]]*\]|[^:]*):\d*$/.exec(typed.trim());
  return m ? m[1]! : '';
}
