import { type ComputedRef, computed, useAttrs } from 'vue';

// For a field whose box is not its input: class and style place the box, every other attribute
// (listeners, ids, aria) belongs to the input. Used with `inheritAttrs: false`.
export function useInputAttrs(): ComputedRef<Record<string, unknown>> {
  const attrs = useAttrs();
  return computed(() => {
    const { class: _class, style: _style, ...rest } = attrs;
    return rest;
  });
}
