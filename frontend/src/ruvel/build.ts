/** The build badge of a version: "beta" or "dev" when the part after the first hyphen begins so. */
export function buildKind(version: string): 'beta' | 'dev' | '' {
  const at = version.indexOf('-');
  if (at < 0) return '';
  const tail = version.slice(at + 1);
  if (tail.startsWith('beta')) return 'beta';
  if (tail.startsWith('dev')) return 'dev';
  return '';
}
