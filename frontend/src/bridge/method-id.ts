// Service methods are called by number: FNV-1a 32 of the package path, the service name and the
// method name joined by dots, exactly as the core computes it when it binds the services.

export const PACKAGE_PATH = 'dravo/api';

export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
  }
  return hash;
}

export function methodId(service: string, method: string): number {
  return fnv1a32(`${PACKAGE_PATH}.${service}.${method}`);
}
