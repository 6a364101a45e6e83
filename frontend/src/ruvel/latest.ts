/**
 * Keeps only the latest answer of one kind of load. Each load calls the returned function when it
 * starts and keeps what it gets back: that check holds until a later load of the kind starts or
 * `drop()` is called (a workspace switch, a cleared view), so an answer that comes back late is
 * thrown away.
 *
 *   const lists = latest();
 *   const current = lists();
 *   const answer = await client.list();
 *   if (current()) rows.value = answer;
 */
export interface Latest {
  (): () => boolean;
  /** Makes every load started so far stale. */
  drop(): void;
}

export function latest(): Latest {
  let generation = 0;
  const begin = (() => {
    const mine = ++generation;
    return () => mine === generation;
  }) as Latest;
  begin.drop = () => {
    generation++;
  };
  return begin;
}
