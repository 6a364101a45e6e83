// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { NoteDTO, NoteNodeDTO } from '../src/bridge/clients/notes';
import { filesChanged } from '../src/frame/reloads';
import { attachScopedStores } from '../src/frame/scoped';
import { register, setLanguage } from '../src/l10n/catalog';
import { indentLines, insertLink, toggleWrap } from '../src/pages/notes/editing';
import { highlight } from '../src/ruvel/search-marks';
import { linkTarget } from '../src/pages/notes/links';
import RuvelMarkdown from '../src/ruvel/RuvelMarkdown.vue';
import { AUTOSAVE_DELAY, useNotesStore } from '../src/stores/notes';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const N = 'NotesService';
const noteNode = (path: string): NoteNodeDTO => ({ kind: 'note', name: path.split('/').pop()!.slice(0, -3), path, children: [] });
const folderNode = (path: string, children: NoteNodeDTO[]): NoteNodeDTO => ({ kind: 'folder', name: path.split('/').pop()!, path, children });

// A notes folder in memory: files by path, each with a revision that changes on every write.
class Disk {
  files = new Map<string, { content: string; revision: string }>();
  private writes = 0;
  write(path: string, content: string) {
    this.files.set(path, { content, revision: `r${++this.writes}` });
  }
  note(path: string): NoteDTO {
    const file = this.files.get(path)!;
    return { path, name: path.split('/').pop()!.slice(0, -3), ...file };
  }
  tree(): NoteNodeDTO[] {
    const top: NoteNodeDTO[] = [];
    for (const path of [...this.files.keys()].sort()) {
      let level = top;
      const parts = path.split('/');
      for (let i = 0; i < parts.length - 1; i++) {
        const folder = parts.slice(0, i + 1).join('/');
        let node = level.find((n) => n.path === folder);
        if (!node) level.push((node = folderNode(folder, [])));
        level = node.children;
      }
      level.push(noteNode(path));
    }
    return top;
  }
}

let disk: Disk;

function serve() {
  core
    .answer(N, 'Tree', () => disk.tree())
    .answer(N, 'Read', (path) => {
      if (!disk.files.has(path as string)) throw new Error('note not found');
      return disk.note(path as string);
    })
    .answer(N, 'Probe', (path) => (disk.files.has(path as string) ? disk.note(path as string) : null))
    .answer(N, 'Save', (_id, path, content, revision) => {
      const file = disk.files.get(path as string);
      if (revision && !file) return { note: null, conflict: 'deleted' };
      if (revision && file && file.revision !== revision && file.content !== content) return { note: null, conflict: 'changed' };
      disk.write(path as string, content as string);
      return { note: disk.note(path as string), conflict: '' };
    })
    .answer(N, 'Create', (folder, name) => {
      const base = `${folder ? `${folder}/` : ''}${name}`;
      let path = `${base}.md`;
      for (let i = 2; disk.files.has(path); i++) path = `${base} ${i}.md`;
      disk.write(path, '');
      return disk.note(path);
    })
    .answer(N, 'RenameFolder', (folder, name) => {
      const renamed = [...(folder as string).split('/').slice(0, -1), name].join('/');
      for (const [path, file] of [...disk.files]) {
        if (!path.startsWith(`${folder}/`)) continue;
        disk.files.delete(path);
        disk.files.set(renamed + path.slice((folder as string).length), file);
      }
      return renamed;
    });
}

const workspace = (id: string) => ({ id, name: id, directory: `/w/${id}`, displayDirectory: `~/w/${id}`, createdAt: '', trusted: true });
const saves = () => core.calls.filter((c) => c.method === 'Save').map((c) => c.args);

async function openStore(id = 'w1') {
  const workspaces = useWorkspaceStore();
  workspaces.current = workspace(id);
  const store = useNotesStore();
  attachScopedStores(id);
  await store.initialize();
  return store;
}

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  disk = new Disk();
  serve();
  localStorage.clear();
  setLanguage('en');
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('autosave', () => {
  it('saves once typing pauses for 600 ms, with the workspace, the path and the revision read', async () => {
    disk.write('Plan.md', 'one');
    const store = await openStore();
    await store.open('Plan.md');
    for (const text of ['one t', 'one tw', 'one two']) {
      store.edit(text);
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY - 100);
    }
    expect(saves()).toEqual([]);
    expect(store.saveState).toBe('pending');
    await vi.advanceTimersByTimeAsync(100);
    expect(saves()).toEqual([['w1', 'Plan.md', 'one two', 'r1']]);
    expect(store.saveState).toBe('saved');
    expect(store.current?.revision).toBe('r2');
    expect(store.dirty).toBe(false);
    // Typing back to the saved text needs no save.
    store.edit('one two!');
    store.edit('one two');
    expect(store.saveState).toBe('saved');
  });

  it('saves at once on flush, one save at a time, and saves edits typed during a save next', async () => {
    disk.write('Plan.md', '');
    const store = await openStore();
    await store.open('Plan.md');
    const held = deferred<unknown>();
    const answer = core.calls.length;
    core.answer(N, 'Save', (_id, path, content) => {
      if (core.calls.length === answer + 1) return held.promise;
      disk.write(path as string, content as string);
      return { note: disk.note(path as string), conflict: '' };
    });
    store.edit('a');
    const first = store.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.saveState).toBe('saving');
    store.edit('ab');
    const second = store.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(saves()).toHaveLength(1);
    disk.write('Plan.md', 'a');
    held.resolve({ note: disk.note('Plan.md'), conflict: '' });
    await first;
    await second;
    expect(saves()).toEqual([
      ['w1', 'Plan.md', 'a', 'r1'],
      ['w1', 'Plan.md', 'ab', 'r2'],
    ]);
    expect(disk.files.get('Plan.md')!.content).toBe('ab');
    expect(store.saveState).toBe('saved');
  });

  it('a save answered after another note opened changes nothing of the new note', async () => {
    disk.write('A.md', 'a');
    disk.write('B.md', 'b');
    const store = await openStore();
    await store.open('A.md');
    const held = deferred<unknown>();
    core.answer(N, 'Save', () => held.promise);
    store.edit('a2');
    void store.flush();
    const opening = store.open('B.md');
    held.resolve({ note: null, conflict: 'changed' });
    await opening;
    expect(store.current?.path).toBe('B.md');
    expect(store.conflict).toBe('');
    expect(store.saveState).toBe('saved');
  });
});

describe('conflicts with the files on disk', () => {
  it('a file changed outside during edits stops autosave; keeping my version overwrites it', async () => {
    disk.write('Plan.md', 'mine');
    const store = await openStore();
    await store.open('Plan.md');
    store.edit('mine, typed');
    disk.write('Plan.md', 'mine\nfrom the shell');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY);
    expect(store.conflict).toBe('changed');
    expect(store.saveState).toBe('failed');
    expect(disk.files.get('Plan.md')!.content).toBe('mine\nfrom the shell');
    store.edit('mine, typed more');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY * 2);
    expect(saves()).toHaveLength(1);
    await store.closeNote();
    expect(store.current?.path).toBe('Plan.md');

    await store.resolveConflict('overwrite');
    expect(saves().at(-1)).toEqual(['w1', 'Plan.md', 'mine, typed more', '']);
    expect(disk.files.get('Plan.md')!.content).toBe('mine, typed more');
    expect(store.conflict).toBe('');
  });

  it('loading from disk after a change takes the file', async () => {
    disk.write('Plan.md', 'mine');
    const store = await openStore();
    await store.open('Plan.md');
    store.edit('typed');
    disk.write('Plan.md', 'theirs');
    await store.sync();
    expect(store.conflict).toBe('changed');
    await store.resolveConflict('reload');
    expect(store.current).toMatchObject({ content: 'theirs', persisted: 'theirs', revision: 'r2' });
    expect(store.conflict).toBe('');
  });

  it.each([
    ['unchanged', false, () => {}, { content: 'text', conflict: '', open: true }],
    ['changed, no edits', false, () => disk.write('Plan.md', 'theirs'), { content: 'theirs', conflict: '', open: true }],
    ['changed, with edits', true, () => disk.write('Plan.md', 'theirs'), { content: 'typed', conflict: 'changed', open: true }],
    ['deleted, no edits', false, () => disk.files.delete('Plan.md'), { content: null, conflict: '', open: false }],
    ['deleted, with edits', true, () => disk.files.delete('Plan.md'), { content: 'typed', conflict: 'deleted', open: true }],
  ])('sync when the file is %s', async (_what, edited, change, expected) => {
    disk.write('Plan.md', 'text');
    const store = await openStore();
    await store.open('Plan.md');
    if (edited) store.edit('typed');
    change();
    filesChanged({ workspaceId: 'w1', areas: ['notes'], paths: ['notes/Plan.md'] }, 'w1');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.current?.content ?? null).toBe(expected.content);
    expect(store.conflict).toBe(expected.conflict);
    expect(store.current !== null).toBe(expected.open);
    expect(store.notice).toBe(expected.open ? '' : 'Note “Plan” was deleted or moved outside Dravo.');
    // Autosave stays off in a conflict.
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY);
    expect(saves()).toHaveLength(edited && !expected.conflict ? 1 : 0);
  });

  it('saving again after a deletion recreates the file', async () => {
    disk.write('Plan.md', 'text');
    const store = await openStore();
    await store.open('Plan.md');
    store.edit('typed');
    disk.files.delete('Plan.md');
    await store.flush();
    expect(store.conflict).toBe('deleted');
    await store.resolveConflict('overwrite');
    expect(disk.files.get('Plan.md')!.content).toBe('typed');
  });
});

describe('workspaces and view state', () => {
  it('flushes before a workspace switch, into the workspace the note belongs to, then forgets it', async () => {
    disk.write('Plan.md', '');
    const store = await openStore('w1');
    await store.open('Plan.md');
    store.edit('last words');
    core.answer('WorkspaceService', 'Open', () => workspace('w2')).answer('WorkspaceService', 'Recent', () => []);
    await useWorkspaceStore().open('/w/w2');
    expect(saves()).toEqual([['w1', 'Plan.md', 'last words', 'r1']]);
    attachScopedStores('w2');
    expect(store.current).toBeNull();
    expect(store.tree).toEqual([]);
  });

  it('reopens the last note in the last mode with the same folders expanded', async () => {
    disk.write('a/b/Plan.md', 'x');
    disk.write('a/Other.md', 'y');
    let store = await openStore();
    await store.open('a/b/Plan.md');
    store.setMode('edit');
    expect(JSON.parse(localStorage.getItem('varnholt.notes.w1')!)).toEqual({ last: 'a/b/Plan.md', mode: 'edit', expanded: ['a', 'a/b'] });

    setActivePinia(createPinia());
    store = await openStore();
    expect(store.current?.path).toBe('a/b/Plan.md');
    expect(store.mode).toBe('edit');
    expect([...store.expandedFolders]).toEqual(['a', 'a/b']);
  });

  it.each([['not json'], ['[1,2]'], ['{"mode":"fly","expanded":"a","last":7}']])('unreadable view state %s gives the defaults', async (text) => {
    disk.write('Plan.md', '');
    localStorage.setItem('varnholt.notes.w1', text);
    const store = await openStore();
    expect(store.current).toBeNull();
    expect(store.mode).toBe('read');
    expect([...store.expandedFolders]).toEqual([]);
  });

  it.each([
    ['its answer comes after the probe of the old path', false],
    ['its answer comes before that probe ends', true],
  ])('a rename of the open note that the watcher hears first keeps it open under its new name: %s', async (_when, probeLast) => {
    disk.write('Plan.md', 'text');
    const store = await openStore();
    await store.open('Plan.md');
    const renamedAnswer = deferred<NoteDTO>();
    const probeAnswer = deferred<NoteDTO | null>();
    core.answer(N, 'Rename', (path, name) => {
      disk.files.set(`${name}.md`, disk.files.get(path as string)!);
      disk.files.delete(path as string);
      return renamedAnswer.promise;
    });
    if (probeLast) core.answer(N, 'Probe', () => probeAnswer.promise);
    const renaming = store.rename('Plan.md', 'Roadmap');
    await vi.advanceTimersByTimeAsync(0);
    // The watcher: the old file is gone, the new one is there.
    filesChanged({ workspaceId: 'w1', areas: ['notes'], paths: ['notes/Plan.md', 'notes/Roadmap.md'] }, 'w1');
    await vi.advanceTimersByTimeAsync(0);
    renamedAnswer.resolve(disk.note('Roadmap.md'));
    expect(await renaming).toBe('Roadmap.md');
    probeAnswer.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.current?.path).toBe('Roadmap.md');
    expect(store.current?.content).toBe('text');
    expect(store.notice).toBe('');
  });

  it('renaming a folder keeps the open note open under its new path and its subfolders expanded', async () => {
    disk.write('a/b/Plan.md', 'x');
    const store = await openStore();
    await store.open('a/b/Plan.md');
    expect(await store.renameFolder('a', 'z')).toBe('z');
    expect(store.current?.path).toBe('z/b/Plan.md');
    expect([...store.expandedFolders].sort()).toEqual(['z', 'z/b']);
  });

  it('creating with the toolbar opens "New note", then "New note 2", in edit mode', async () => {
    const store = await openStore();
    await store.create('');
    await store.create('');
    expect(store.current?.path).toBe('New note 2.md');
    expect(store.mode).toBe('edit');
  });
});

describe('search', () => {
  it('ignores answers a newer search overtook, and blank text clears at once', async () => {
    const store = await openStore();
    const slow = deferred<unknown>();
    core.answer(N, 'Search', (query) => (query === 'ord' ? slow.promise : [{ path: 'Orders.md', name: 'Orders', nameMatch: true, hits: null }]));
    const first = store.search('ord');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.searching).toBe(true);
    await store.search('orders');
    slow.resolve([{ path: 'Old.md', name: 'Old', nameMatch: true, hits: [] }]);
    await first;
    expect(store.searchResults).toEqual([{ path: 'Orders.md', name: 'Orders', nameMatch: true, hits: [] }]);
    expect(store.searching).toBe(false);
    await store.search('   ');
    expect(store.searchResults).toEqual([]);
    expect(core.count(N, 'Search')).toBe(2);
  });

  it.each([
    ['Orders and orders', 'ORD', [['Ord', true], ['ers and ', false], ['ord', true], ['ers', false]]],
    ['Заказы', 'заказ', [['Заказ', true], ['ы', false]]],
    ['İstanbul', 'ist', [['İstanbul', false]]],
  ])('highlights %j for %j', (text, query, pieces) => {
    expect(highlight(text, query).map((p) => [p.text, p.mark])).toEqual(pieces);
  });
});

describe('links', () => {
  it.each([
    ['https://example.com/a', 'a/Note.md', { kind: 'url', url: 'https://example.com/a' }],
    [' MAILTO:team@example.com ', '', { kind: 'url', url: 'MAILTO:team@example.com' }],
    ['request:abc%20d', '', { kind: 'request', id: 'abc d' }],
    ['request:', '', { kind: 'unsupported' }],
    ['javascript:alert(1)', '', { kind: 'unsupported' }],
    ['ftp://host/x.md', '', { kind: 'unsupported' }],
    ['//host/x.md', '', { kind: 'unsupported' }],
    ['#top', '', { kind: 'unsupported' }],
    ['', '', { kind: 'unsupported' }],
    ['Other.md#part', 'a/b/Note.md', { kind: 'note', path: 'a/b/Other.md' }],
    ['../Up.MD?x', 'a/b/Note.md', { kind: 'note', path: 'a/Up.MD' }],
    ['/top/./x.md', 'a/b/Note.md', { kind: 'note', path: 'top/x.md' }],
    ['%D0%97%D0%B0%D0%BA%D0%B0%D0%B7%D1%8B.md', '', { kind: 'note', path: 'Заказы.md' }],
    ['../../x.md', 'a/Note.md', { kind: 'unsupported' }],
    ['bad%E0.md', '', { kind: 'unsupported' }],
    ['notes.txt', '', { kind: 'unsupported' }],
  ])('%j from %j', (href, note, target) => expect(linkTarget(href, note)).toEqual(target));
});

describe('the Markdown view', () => {
  it('passes no HTML through, follows no link and reports clicks', async () => {
    const source = [
      '# Title',
      '',
      '<img src=x onerror="window.ran = 1">',
      '',
      '[run](javascript:window.ran=2) and [web](https://example.com "Site")',
      '',
      '![pic](https://example.com/p.png) ![dot](data:image/png;base64,AAAA)',
      '',
      '- [ ] open',
      '- [x] done',
    ].join('\n');
    const wrapper = mount(RuvelMarkdown, { props: { source } });
    const html = wrapper.html();
    expect(wrapper.findAll('img').map((i) => i.attributes('src'))).toEqual(['data:image/png;base64,AAAA']);
    expect(wrapper.find('[onerror]').exists()).toBe(false);
    expect(html).toContain('&lt;img src=x onerror');
    expect(wrapper.text()).toContain('<img src=x onerror="window.ran = 1">');
    expect(wrapper.findAll('[href]')).toHaveLength(0);
    const links = wrapper.findAll('[role="link"]');
    expect(links.map((l) => l.attributes('data-href'))).toEqual(['javascript:window.ran=2', 'https://example.com', 'https://example.com/p.png']);
    await links[0]!.trigger('click');
    await links[1]!.trigger('keydown', { key: 'Enter' });
    expect(wrapper.emitted('link')).toEqual([['javascript:window.ran=2'], ['https://example.com']]);
    expect(wrapper.findAll('input[type="checkbox"]').map((c) => (c.element as HTMLInputElement).checked)).toEqual([false, true]);
    expect(wrapper.findAll('[data-source-line]').map((b) => b.attributes('data-source-line'))).toEqual(['0', '2', '4', '6', '8']);
  });
});

describe('editor keys', () => {
  it.each([
    ['Tab, no selection', indentLines('ab', 1, 1, false), { start: 1, end: 1, text: '  ', selectionStart: 3, selectionEnd: 3 }],
    ['Tab over two lines', indentLines('a\nb\nc', 0, 3, false), { start: 0, end: 3, text: '  a\n  b', selectionStart: 2, selectionEnd: 7 }],
    ['Shift+Tab, two and one spaces', indentLines('  a\n b', 0, 6, true), { start: 0, end: 6, text: 'a\nb', selectionStart: 0, selectionEnd: 3 }],
    ['Ctrl+B, nothing selected', toggleWrap('x', 1, 1, '**', 'bold text'), { start: 1, end: 1, text: '**bold text**', selectionStart: 3, selectionEnd: 12 }],
    ['Ctrl+B wraps', toggleWrap('a b', 2, 3, '**', ''), { start: 2, end: 3, text: '**b**', selectionStart: 4, selectionEnd: 5 }],
    ['Ctrl+B unwraps around', toggleWrap('**b**', 2, 3, '**', ''), { start: 0, end: 5, text: 'b', selectionStart: 0, selectionEnd: 1 }],
    ['Ctrl+I unwraps inside', toggleWrap('_b_', 0, 3, '_', ''), { start: 0, end: 3, text: 'b', selectionStart: 0, selectionEnd: 1 }],
    ['Ctrl+K', insertLink('see docs', 4, 8, 'link text'), { start: 4, end: 8, text: '[docs](https://)', selectionStart: 11, selectionEnd: 19 }],
  ])('%s', (_what, edit, expected) => expect(edit).toEqual(expected));
});
