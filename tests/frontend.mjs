// What the browser tests of the front end share: headless Chromium on a page of the real core,
// calls through the page's own transport, and the screenshot checks every page runs.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { compareWithReference, pixel } from './screenshots.mjs';
import { findOnPath, loadPlaywright, sourceDir, start, stateDeadline, within } from './support.mjs';

// Small enough for light references, the window's minimum size.
export const VIEWPORT = { width: 1024, height: 640 };

/** Chromium with one page in the light system scheme; fails when anything needed is missing.
 *  With a profile folder its storage outlives the browser, as the program's web view keeps it. */
export async function launchChromium(profile = null) {
  const chromium = findOnPath('chromium');
  assert.ok(chromium, 'chromium is missing (Debian package "chromium")');
  const playwright = await loadPlaywright();
  assert.ok(playwright, 'playwright-core is missing: run npm ci in tests/');
  assert.ok(fs.existsSync(path.join(sourceDir, 'frontend/dist/index.html')), 'the front end is not built');
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--font-render-hinting=none'];
  const options = { viewport: VIEWPORT, deviceScaleFactor: 1, colorScheme: 'light', reducedMotion: 'reduce' };
  // A locator's wait, an action's wait for its element and a navigation all wait for a state:
  // they get the deadline a loaded machine needs.
  if (profile) {
    const context = await playwright.chromium.launchPersistentContext(profile, { executablePath: chromium, args, timeout: stateDeadline * 2, ...options });
    context.setDefaultTimeout(stateDeadline);
    return { browser: context, page: context.pages()[0] ?? (await context.newPage()) };
  }
  const browser = await playwright.chromium.launch({ executablePath: chromium, args, timeout: stateDeadline * 2 });
  const context = await browser.newContext(options);
  context.setDefaultTimeout(stateDeadline);
  return { browser, page: await context.newPage() };
}

/**
 * The program started for `user` and Chromium on its page, once the page shows (the welcome page
 * for a new user); page errors, and console messages of the types in `consoleTypes`, are
 * collected in `problems`. `lang` then picks the interface language, `prepare(page)` runs, and `workspace`
 * creates a workspace of that name in the user's folder and waits for `shown`. `profile` keeps
 * the browser's storage, as for launchChromium.
 */
export async function openProgram(user, { lang, prepare, workspace, shown = '.app-shell', profile = null, consoleTypes = [] } = {}) {
  const { browser, page } = await launchChromium(profile);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (consoleTypes.includes(message.type())) problems.push(`console: ${message.text()}`);
  });
  const run = start(user);
  const { url } = await run.address;
  await page.goto(url);
  await page.locator('.welcome, .app-shell').first().waitFor();
  if (lang) await core(page, 'LanguageService', 'Set', [lang]);
  await prepare?.(page);
  let workspaceDir;
  if (workspace) {
    workspaceDir = (await core(page, 'WorkspaceService', 'Create', [user.root, workspace])).directory;
    await page.locator(shown).waitFor();
  }
  return { browser, page, run, url, problems, workspaceDir };
}

// In the page: a call through the page's own transport.
// The number the bridge calls a method by: FNV-1a 32 of "dravo/api.<service>.<method>".
export function methodId(service, method) {
  return [...Buffer.from(`dravo/api.${service}.${method}`)].reduce((hash, byte) => Math.imul(hash ^ byte, 0x01000193) >>> 0, 0x811c9dc5);
}

export async function core(page, service, method, args = []) {
  return page.evaluate(
    async ([service, method, args]) => {
      const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
      const { transport } = await import(link.href);
      return transport().call(service, method, args);
    },
    [service, method, args],
  );
}

// In the page: every visible text, and the texts cut off by an element that clips them.
export const inspectTexts = () => {
  const texts = [];
  const clipped = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const parent = node.parentElement;
    if (!text || !parent || !parent.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
    texts.push(text);
    const range = document.createRange();
    range.selectNodeContents(node);
    const box = range.getBoundingClientRect();
    // Along an axis in which a container scrolls, what lies past its edge is scrolled away, not cut.
    let scrolled = false;
    for (let at = parent; at && at !== document.body; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const frame = at.getBoundingClientRect();
      const scrollsX = /auto|scroll/.test(style.overflowX);
      const scrollsY = /auto|scroll/.test(style.overflowY);
      const cutX = box.left < frame.left - 1 || box.right > frame.right + 1;
      const cutY = box.top < frame.top - 1 || box.bottom > frame.bottom + 1;
      // A cell that ends its text in an ellipsis and holds all of it in its tooltip cuts by design.
      const shortened = style.textOverflow === 'ellipsis' && !cutY && at.closest('[title]')?.title === text;
      if (((cutX && !scrollsX) || (cutY && !scrollsY)) && !shortened) clipped.push(text);
      scrolled = scrollsX || scrollsY;
      break;
    }
    if (!scrolled && (box.right > innerWidth + 1 || box.bottom > innerHeight + 1)) clipped.push(text);
  }
  return { texts, clipped };
};

// In the page: a token's colour as [r, g, b].
export const tokenColour = (name) => {
  const probe = document.createElement('div');
  probe.style.color = `var(${name})`;
  document.body.append(probe);
  const rgb = getComputedStyle(probe).color.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
  probe.remove();
  return rgb;
};

/**
 * In the page: how a code editor's text area shows its text. `copy` is the highlighted copy's
 * text (null when it shows plain text), `aligned` whether the copy lies on the area's content
 * box, `keys` whether its keys take the theme's key colour, `hidden` whether the area's own text
 * is transparent.
 */
export const codeEditorLook = (area) => {
  const copy = area.nextElementSibling?.classList.contains('ruvel-code-editor__copy') ? area.nextElementSibling : null;
  const hidden = getComputedStyle(area).color === 'rgba(0, 0, 0, 0)';
  if (!copy) return { copy: null, aligned: false, keys: false, hidden };
  const probe = document.createElement('div');
  probe.style.color = 'var(--ruvel-syntax-key)';
  document.body.append(probe);
  const keyColour = getComputedStyle(probe).color;
  probe.remove();
  const keys = [...copy.querySelectorAll('.ruvel-code-editor__key')];
  const a = area.getBoundingClientRect();
  const c = copy.getBoundingClientRect();
  const aligned = Math.abs(c.left - a.left - area.clientLeft) <= 1 && Math.abs(c.top - a.top - area.clientTop) <= 1 && Math.abs(c.width - area.clientWidth) <= 1;
  return { copy: copy.textContent.replace(/\n$/, ''), aligned, keys: keys.length > 0 && keys.every((k) => getComputedStyle(k).color === keyColour), hidden };
};

export const frames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

/** Waits until no call of the page to the core is in flight, over two frames: whatever the page
 *  asked for when it started has been answered and drawn, and no late answer can move it. */
export async function settled(page) {
  await within(stateDeadline, 'the page’s calls answered', () =>
    page.evaluate(async () => {
      const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
      const { transport } = await import(link.href);
      const idle = () => transport().pending.size === 0;
      if (!idle()) return false;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return idle();
    }),
  );
}

/** The layout-shift score of the page since it began to load, shifts right after input aside. */
export const layoutShiftSinceLoad = (page) =>
  page.evaluate(() => {
    const observer = new PerformanceObserver(() => {});
    // Buffered entries are in the observer's records at once.
    observer.observe({ type: 'layout-shift', buffered: true });
    const entries = observer.takeRecords();
    observer.disconnect();
    return entries.filter((entry) => !entry.hadRecentInput).reduce((sum, entry) => sum + entry.value, 0);
  });

/**
 * Checks the screen as shown now: no clipped text, each sampled pixel [x, y, token] in its
 * token's colour, and the screenshot against tests/screenshots/NAME.png. `masks` are locators of
 * values that change between runs; a mask covers its element even under a dialog, so values
 * behind one are hidden instead, by a style sheet (`hidden`) applied only for the screenshot.
 */
export async function checkPage(page, name, samples, masks = [], hidden = '') {
  await frames(page);
  const { clipped } = await page.evaluate(inspectTexts);
  assert.deepEqual(clipped, [], `${name}: clipped texts`);
  const style = hidden ? `${hidden} { visibility: hidden !important; }` : undefined;
  const shot = await page.screenshot({ mask: masks, maskColor: '#808080', style });
  for (const [x, y, token] of samples) {
    const expected = await page.evaluate(tokenColour, token);
    const actual = pixel(shot, x, y);
    const off = actual.some((c, i) => Math.abs(c - expected[i]) > 2);
    assert.ok(!off, `${name}: pixel ${x},${y} is ${actual}, ${token} is ${expected}`);
  }
  const problem = compareWithReference(name, shot);
  assert.equal(problem, '', problem);
}

/** Presses Tab until `locator` holds the focus; fails after 80 presses. */
export async function tabTo(page, locator, what) {
  for (let i = 0; i < 80; i++) {
    if (await locator.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`Tab does not reach ${what}`);
}

/** Scrolls every scrolled container around `locator` to its top. */
export const scrollToTop = (locator) =>
  locator.evaluate((el) => {
    for (let node = el.parentElement; node; node = node.parentElement) {
      if (node.scrollHeight > node.clientHeight && getComputedStyle(node).overflowY !== 'visible') node.scrollTop = 0;
    }
  });

// Every page's screenshots are taken in these languages and themes.
export const LOOKS = [
  ['en', 'light'],
  ['ru', 'dark'],
  ['en', 'dark'],
  ['ru', 'light'],
];

/** Switches the interface language and the saved appearance through the core and waits for both. */
export async function switchLook(page, lang, appearance) {
  if ((await page.evaluate(() => document.documentElement.lang)) !== lang) await core(page, 'LanguageService', 'Set', [lang]);
  const settings = await core(page, 'SettingsService', 'Get');
  if (settings.appearance !== appearance) await core(page, 'SettingsService', 'Save', [{ ...settings, appearance }]);
  const theme = appearance === 'system' ? 'light' : appearance;
  await within(5000, `${lang} and ${theme}`, () =>
    page.evaluate(([l, t]) => document.documentElement.lang === l && document.documentElement.dataset.theme === t, [lang, theme]),
  );
}

/**
 * In the page: every visible text style and every control boundary whose contrast against what
 * lies behind it is below WCAG 2.1 AA (4.5:1 for text, 3:1 for large text and for the boundary of
 * a text field, switch, checkbox or the chosen side of a segmented control). Colours with alpha
 * and the opacity of ancestors are blended over the backgrounds of the ancestors; inactive
 * controls are exempt. Each failure is reported once per style.
 */
export const inspectContrast = () => {
  const rgba = (text) => {
    const srgb = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.e-]+))?\)$/.exec(text);
    if (srgb) return [srgb[1] * 255, srgb[2] * 255, srgb[3] * 255, srgb[4] === undefined ? 1 : Number(srgb[4])];
    const [r = 0, g = 0, b = 0, a = 1] = (text.match(/[\d.]+/g) ?? []).map(Number);
    return [r, g, b, text.startsWith('rgba') || text.includes('/') ? a : 1];
  };
  const over = ([r, g, b, a], [br, bg, bb]) => [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a), 1];
  const luminance = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const canvas = getComputedStyle(document.documentElement).colorScheme.includes('dark') ? [18, 18, 18, 1] : [255, 255, 255, 1];
  // The background behind an element: its ancestors' backgrounds, outermost first.
  const backdrop = (element) => {
    const layers = [];
    for (let at = element; at; at = at.parentElement) layers.push(rgba(getComputedStyle(at).backgroundColor));
    return layers.reverse().reduce((below, layer) => over(layer, below), canvas);
  };
  const opacity = (element) => {
    let value = 1;
    for (let at = element; at; at = at.parentElement) value *= Number(getComputedStyle(at).opacity);
    return value;
  };
  const inactive = (element) => !!element.closest(':disabled, [aria-disabled="true"], [inert]');
  const hex = (c) => `#${c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;
  const name = (element) => `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}`;
  const failures = new Map();
  const report = (kind, element, sample, fg, bg, needed) => {
    const found = ratio(fg, bg);
    if (found >= needed) return;
    const key = `${kind} ${name(element)} ${hex(fg)} ${hex(bg)}`;
    if (!failures.has(key)) failures.set(key, `${kind} ${name(element)} “${sample.slice(0, 40)}”: ${hex(fg)} on ${hex(bg)} is ${found.toFixed(2)}:1, needs ${needed}:1`);
  };

  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const parent = node.parentElement;
    if (!text || !parent || !parent.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) || inactive(parent)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const box = range.getBoundingClientRect();
    if (box.width === 0) continue;
    const style = getComputedStyle(parent);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    const bg = backdrop(parent);
    const [r, g, b, a] = rgba(style.color);
    report('text', parent, text, over([r, g, b, a * opacity(parent)], bg), bg, large ? 3 : 4.5);
  }

  const controls = 'input:not([type="hidden"]):not([type="range"]), textarea, select, [role="switch"], [role="checkbox"], [role="radio"][aria-checked="true"]';
  for (const control of document.querySelectorAll(controls)) {
    if (!control.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) || inactive(control)) continue;
    const style = getComputedStyle(control);
    const bordered = parseFloat(style.borderTopWidth) >= 1 && rgba(style.borderTopColor)[3] > 0;
    const edge = rgba(bordered ? style.borderTopColor : style.backgroundColor);
    // A field drawn without a boundary of its own sits in a wrapper that draws one.
    if (edge[3] === 0) continue;
    const behind = backdrop(control.parentElement);
    report('boundary', control, control.getAttribute('aria-label') ?? control.textContent.trim(), over(edge, behind), behind, 3);
  }
  return [...failures.values()];
};
