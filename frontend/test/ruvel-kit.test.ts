// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { h } from 'vue';

import { register, setLanguage } from '../src/l10n/catalog';
import RuvelBuildBadge from '../src/ruvel/RuvelBuildBadge.vue';
import RuvelCheckbox from '../src/ruvel/RuvelCheckbox.vue';
import RuvelConfirmButton from '../src/ruvel/RuvelConfirmButton.vue';
import RuvelFormField from '../src/ruvel/RuvelFormField.vue';
import RuvelKeyValueTable from '../src/ruvel/RuvelKeyValueTable.vue';
import RuvelMessage from '../src/ruvel/RuvelMessage.vue';
import RuvelOptionCards from '../src/ruvel/RuvelOptionCards.vue';
import RuvelPath from '../src/ruvel/RuvelPath.vue';
import RuvelPickField from '../src/ruvel/RuvelPickField.vue';
import RuvelProgress from '../src/ruvel/RuvelProgress.vue';
import RuvelTag from '../src/ruvel/RuvelTag.vue';
import RuvelTitleInput from '../src/ruvel/RuvelTitleInput.vue';
import RuvelTreeSearchLabel from '../src/ruvel/RuvelTreeSearchLabel.vue';

register({
  en: {
    'kit-test.delete': 'Delete {name} and {count, plural, one {# note} other {# notes}}?',
    'kit-test.twice': '{name} or {name}',
    'kit-test.broken': 'Delete {name',
  },
  ru: { 'kit-test.delete': '{count, plural, one {# заметку} few {# заметки} many {# заметок} other {# заметки}} и {name} удалить?' },
});

afterEach(() => {
  setLanguage('en');
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('RuvelMessage', () => {
  const render = (message: string, args: Record<string, unknown> = {}, lang = 'en') => {
    setLanguage(lang);
    const wrapper = mount({ render: () => h('p', h(RuvelMessage, { message, args }, { name: () => h('strong', 'Inbox') })) });
    return wrapper.find('p').html().replace(/\s*\n\s*/g, '');
  };

  it.each([
    ['en', 'kit-test.delete', { count: 1 }, '<p>Delete <strong>Inbox</strong> and 1 note?</p>'],
    // The translation puts the slot at its end and chooses its own plural form.
    ['ru', 'kit-test.delete', { count: 22 }, '<p>22 заметки и <strong>Inbox</strong> удалить?</p>'],
    ['en', 'kit-test.twice', {}, '<p><strong>Inbox</strong> or <strong>Inbox</strong></p>'],
    // A text that does not parse is shown as stored, its slot not filled.
    ['en', 'kit-test.broken', {}, '<p>Delete {name</p>'],
    ['en', 'kit-test.missing', {}, '<p>kit-test.missing</p>'],
  ])('%s %s', (lang, message, args, html) => {
    expect(render(message, args, lang)).toBe(html);
  });

  it('leaves an argument that is neither given nor a slot visible', () => {
    const wrapper = mount({ render: () => h('p', h(RuvelMessage, { message: 'kit-test.delete' })) });
    expect(wrapper.text()).toBe('Delete {name} and {count}?');
  });
});

describe('RuvelPath', () => {
  it('shows the whole path as one text and names it in the tooltip', () => {
    const wrapper = mount(RuvelPath, { props: { path: '/srv/data/orders' } });
    expect(wrapper.text()).toBe('/srv/data/orders');
    expect(wrapper.findAll('.ruvel-path *')).toHaveLength(1);
    expect(wrapper.attributes('title')).toBe('/srv/data/orders');
  });
});

describe('RuvelTreeSearchLabel', () => {
  const marks = (props: Record<string, unknown>) => {
    const wrapper = mount(RuvelTreeSearchLabel, { props: props as never });
    return { text: wrapper.text(), marks: wrapper.findAll('mark').map((m) => m.text()) };
  };

  it.each([
    [{ text: 'Orders and ORDER lines', query: 'order' }, ['Order', 'ORDER']],
    [{ text: 'Orders', query: '  ' }, []],
    [{ text: 'Orders', query: 'x' }, []],
    [{ text: 'GET /orders/{id}', match: { start: 5, end: 11 } }, ['orders']],
    [{ text: 'short', match: { start: 3, end: 40 } }, ['rt']],
    [{ text: 'short', match: { start: 9, end: 12 } }, []],
    [{ text: 'short', match: { start: 2, end: 2 } }, []],
    // A given range wins over the query.
    [{ text: 'abcabc', query: 'abc', match: { start: 3, end: 6 } }, ['abc']],
  ])('%j marks %j', (props, expected) => {
    const result = marks(props);
    expect(result.marks).toEqual(expected);
    expect(result.text).toBe(props.text);
  });
});

describe('RuvelKeyValueTable', () => {
  it('shows the pairs as text, a group only when it has rows', () => {
    const wrapper = mount(RuvelKeyValueTable, {
      props: {
        rows: [{ name: 'content-type', value: '<b>x</b>' }],
        groups: [
          { title: 'Trailers', rows: [{ name: 'grpc-status', value: '0' }] },
          { title: 'Empty', rows: [] },
        ],
      },
    });
    const rows = wrapper.findAll('tr').map((r) => r.findAll('th, td').map((c) => c.text()));
    expect(rows).toEqual([['content-type', '<b>x</b>'], ['Trailers'], ['grpc-status', '0']]);
    expect(wrapper.find('b').exists()).toBe(false);
  });
});

describe('RuvelTitleInput', () => {
  it('commits on Enter unless composing, reverts on Escape, reports typing', async () => {
    const wrapper = mount(RuvelTitleInput, { props: { modelValue: 'Orders', label: 'Name' } });
    const input = wrapper.find('input');
    expect(input.attributes('aria-label')).toBe('Name');
    await input.setValue('Orders v2');
    await input.trigger('keydown', { key: 'Enter', isComposing: true });
    expect(wrapper.emitted('commit')).toBeUndefined();
    await input.trigger('keydown', { key: 'Enter' });
    await input.trigger('keydown', { key: 'Escape' });
    expect(wrapper.emitted('update:modelValue')).toEqual([['Orders v2']]);
    expect(wrapper.emitted('commit')).toHaveLength(1);
    expect(wrapper.emitted('revert')).toHaveLength(1);
  });
});

describe('RuvelFormField', () => {
  const field = (props: Record<string, unknown>) =>
    mount(RuvelFormField, {
      props: { label: 'Name', ...props } as never,
      slots: { default: (s: { id: string; describedBy?: string }) => h('input', { id: s.id, 'aria-describedby': s.describedBy }) },
      attachTo: document.body,
    });

  it('labels its control and describes it by the hint, or by the error in its place', async () => {
    const wrapper = field({ hint: 'Shown in the title' });
    const input = wrapper.find('input');
    expect(wrapper.find('label').attributes('for')).toBe(input.attributes('id'));
    expect(document.getElementById(input.attributes('aria-describedby')!)?.textContent).toBe('Shown in the title');
    await wrapper.setProps({ error: 'A name is needed' } as never);
    const note = document.getElementById(wrapper.find('input').attributes('aria-describedby')!);
    expect(note?.textContent).toBe('A name is needed');
    expect(note?.getAttribute('role')).toBe('alert');
    expect(wrapper.text()).not.toContain('Shown in the title');
  });

  it('names a whole group, not its first button, and two fields never share an id', () => {
    const group = field({ group: true });
    expect(group.find('label').exists()).toBe(false);
    expect(document.getElementById(group.attributes('aria-labelledby')!)?.textContent).toBe('Name');
    expect(group.attributes('role')).toBe('group');
    const slot = { default: (s: { id: string }) => h('input', { id: s.id }) };
    const two = mount({ render: () => [h(RuvelFormField, { label: 'A' }, slot), h(RuvelFormField, { label: 'B' }, slot)] });
    const [a, b] = two.findAll('input').map((i) => i.attributes('id'));
    expect(a).not.toBe(b);
  });
});

describe('RuvelPickField', () => {
  it('shows the chosen path, or the placeholder, and asks for another', async () => {
    const wrapper = mount(RuvelPickField, { props: { value: '', action: 'Change…' } });
    expect(wrapper.text()).toContain('…');
    expect(wrapper.find('.ruvel-path').exists()).toBe(false);
    await wrapper.setProps({ value: '/home/ada/Workspaces' });
    expect(wrapper.find('.ruvel-path').attributes('title')).toBe('/home/ada/Workspaces');
    await wrapper.find('button').trigger('click');
    expect(wrapper.emitted('pick')).toHaveLength(1);
  });
});

describe('RuvelConfirmButton', () => {
  const button = (props: Record<string, unknown> = {}) =>
    mount(RuvelConfirmButton, { props: { label: 'Delete', confirmLabel: 'Click again to delete', ...props } as never, attachTo: document.body });

  it('acts on the second press only, and names what the next press does', async () => {
    const wrapper = button();
    const b = wrapper.find('button');
    await b.trigger('click');
    expect(wrapper.emitted('confirm')).toBeUndefined();
    expect(b.text()).toBe('Click again to delete');
    expect(b.classes()).toContain('ruvel-button--danger');
    await b.trigger('click');
    expect(wrapper.emitted('confirm')).toHaveLength(1);
    expect(b.text()).toBe('Delete');
    await b.trigger('click');
    expect(wrapper.emitted('confirm')).toHaveLength(1);
  });

  it.each([
    ['time running out', async (_: ReturnType<typeof button>) => void vi.advanceTimersByTime(4000)],
    ['leaving it', async (w: ReturnType<typeof button>) => void (await w.find('button').trigger('blur'))],
    ['Escape', async (w: ReturnType<typeof button>) => void (await w.find('button').trigger('keydown', { key: 'Escape' }))],
  ])('disarms on %s', async (_, disarm) => {
    vi.useFakeTimers();
    const wrapper = button({ iconOnly: true, icon: 'trash' });
    const b = wrapper.find('button');
    await b.trigger('click');
    expect(b.attributes('aria-label')).toBe('Click again to delete');
    await disarm(wrapper);
    await wrapper.vm.$nextTick();
    expect(b.attributes('aria-label')).toBe('Delete');
    await b.trigger('click');
    expect(wrapper.emitted('confirm')).toBeUndefined();
  });

  it('leaves Escape to the dialog around it unless it is armed', async () => {
    const seen: string[] = [];
    const wrapper = button();
    document.body.addEventListener('keydown', (e) => seen.push(e.key));
    const b = wrapper.find('button');
    await b.trigger('keydown', { key: 'Escape' });
    await b.trigger('click');
    await b.trigger('keydown', { key: 'Escape' });
    expect(seen).toEqual(['Escape']);
  });
});

describe('RuvelOptionCards', () => {
  const options = [
    { value: 'a', title: 'A' },
    { value: 'b', title: 'B', disabled: true },
    { value: 'c', title: 'C', description: 'The third' },
  ];
  const cards = (modelValue: string) => mount(RuvelOptionCards, { props: { modelValue, options, label: 'Kind' }, attachTo: document.body });

  it.each([
    ['a', 'ArrowDown', 'c'],
    ['c', 'ArrowRight', 'a'],
    ['a', 'ArrowUp', 'c'],
    ['c', 'Home', 'a'],
    ['a', 'End', 'c'],
    ['', 'ArrowDown', 'c'],
  ])('from %j, %s chooses %j and moves the focus there', async (from, key, to) => {
    const wrapper = cards(from);
    await wrapper.find('[role="radiogroup"]').trigger('keydown', { key });
    expect(wrapper.emitted('update:modelValue')).toEqual([[to]]);
    expect(document.activeElement?.textContent).toContain(to.toUpperCase());
  });

  it('has one tab stop, the chosen card, else the first enabled one; a chosen card chosen again sends nothing', async () => {
    const stops = (w: ReturnType<typeof cards>) => w.findAll('[role="radio"]').map((r) => r.attributes('tabindex'));
    expect(stops(cards('c'))).toEqual(['-1', '-1', '0']);
    expect(stops(cards(''))).toEqual(['0', '-1', '-1']);
    const wrapper = cards('c');
    await wrapper.findAll('[role="radio"]')[2]!.trigger('click');
    await wrapper.find('[role="radiogroup"]').trigger('keydown', { key: 'ArrowDown', altKey: true });
    expect(wrapper.emitted('update:modelValue')).toBeUndefined();
    expect(wrapper.findAll('[role="radio"]')[2]!.attributes('aria-checked')).toBe('true');
  });
});

describe('RuvelProgress', () => {
  it.each([
    [0.42, '42', false],
    [1.7, '100', false],
    [-1, '0', false],
    [null, undefined, true],
    [Number.NaN, undefined, true],
  ])('%s shows %s', (value, now, indeterminate) => {
    const bar = mount(RuvelProgress, { props: { value, label: 'Downloading' } });
    expect(bar.attributes('aria-valuenow')).toBe(now);
    expect(bar.classes('ruvel-progress--indeterminate')).toBe(indeterminate);
  });
});

describe('RuvelTag', () => {
  it('offers removal only when it names it', async () => {
    expect(mount(RuvelTag, { slots: { default: 'api.example' } }).find('button').exists()).toBe(false);
    const tag = mount(RuvelTag, { props: { removeLabel: 'Remove filter' }, slots: { default: 'api.example' } });
    expect(tag.text()).toBe('api.example');
    await tag.find('button[aria-label="Remove filter"]').trigger('click');
    expect(tag.emitted('remove')).toHaveLength(1);
  });
});

describe('RuvelCheckbox', () => {
  it.each([
    [false, true],
    ['mixed', true],
    [true, false],
  ] as const)('%s asks for %s and keeps showing what it is given', async (value, asked) => {
    const box = mount(RuvelCheckbox, { props: { modelValue: value, label: 'All' } });
    const input = box.find('input').element as HTMLInputElement;
    expect(input.indeterminate).toBe(value === 'mixed');
    // What a press does in the browser: the box flips, then reports the change.
    input.checked = !input.checked;
    await box.find('input').trigger('change');
    expect(box.emitted('update:modelValue')).toEqual([[asked]]);
    expect([input.checked, input.indeterminate]).toEqual([value === true, value === 'mixed']);
    await box.setProps({ modelValue: asked });
    expect([input.checked, input.indeterminate]).toEqual([asked, false]);
  });
});

describe('RuvelBuildBadge', () => {
  it.each([
    ['1.4.0', ''],
    ['1.4.0-beta.2', 'Beta'],
    ['1.4.0-dev+abc', 'Dev'],
    ['1.4.0-rc.1', ''],
    ['', ''],
  ])('%j shows %j', (version, text) => {
    register({ en: { 'ruvel.buildBadge.beta': 'Beta', 'ruvel.buildBadge.dev': 'Dev', 'ruvel.buildBadge.version': 'Version {version}' } });
    const badge = mount(RuvelBuildBadge, { props: { version } });
    expect(badge.text()).toBe(text);
    if (text) expect(badge.attributes('title')).toBe(`Version ${version}`);
  });
});
