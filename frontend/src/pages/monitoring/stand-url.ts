// The request address as a stand sends it, shown without its secrets: a placeholder of an enabled,
// non-secret variable of the stand's environment takes the variable's value; placeholders of
// secret, disabled or unknown variables stay as written.

import type { VariableDTO } from '../../bridge/clients/client';

// The core's placeholder: "{{", optional blanks, an optional "%" (the value percent-encoded), a
// name of ASCII letters, digits, "_", ".", "$" or "-", optional blanks, "}}".
const PLACEHOLDER = /\{\{\s*(%?)([\w.$-]+)\s*\}\}/g;

export function filledUrl(url: string, variables: readonly VariableDTO[]): string {
  // As the core reads an environment: enabled rows by trimmed key, the last row of a key counting,
  // so a secret row after a plain one of the same key keeps the placeholder.
  const byKey = new Map<string, VariableDTO>();
  for (const variable of variables) {
    const key = variable.key.trim();
    if (variable.enabled && key) byKey.set(key, variable);
  }
  if (!byKey.size) return url;
  // One pass: a value that holds a placeholder itself is shown as it is, never expanded further.
  return url.replace(PLACEHOLDER, (whole: string, encoded: string, name: string) => {
    const variable = byKey.get(name);
    if (!variable || variable.secret) return whole;
    return encoded ? encodeURIComponent(variable.value) : variable.value;
  });
}
