export const PRODUCT = 'Varnholt Dravo';

/** "Orders API — Varnholt Dravo", or the product alone without a workspace. */
export function windowTitle(workspaceName: string | undefined | null): string {
  return workspaceName ? `${workspaceName} \u2014 ${PRODUCT}` : PRODUCT;
}
