/**
 * Keeps only the latest answer of one kind of load. Each load calls the returned function when it
 * starts and keeps what it gets back: that check holds until a later load of the kind starts or
 * `drop()` is called (a workspace switch, a cleared view), so an answer that comes back late is
 * thrown away. `peek()` gives the same check without starting a load: for a call whose answer
 * gives way to the loads (an action on what they show) but must not outdate one in flight.
 *
 *   const lists = latest();
 *   const current = lists();
 *   const answer = await client.list();
 *   if (current()) rows.value = answer;
 */
export interface Latest {
  (): () => boolean;
  /** A check that holds until the next load starts or `drop()`; it starts none. */
  peek(): () => boolean;
  /** Makes every load started so far stale. */
  drop(): void;
}

export function latest(): Latest {
  let generation = 0;
  const peek = () => {
    const mine = generation;
    return () => mine === generation;
  };
  const begin = (() => {
    generation++;
    return peek();
  }) as Latest;
  begin.peek = peek;
  begin.drop = () => {
    generation++;
  };
  return begin;
}
