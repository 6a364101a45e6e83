// Where room is short the part that matters stays, in headless Chromium against the real core at
// 1024 px in Russian, light and dark: the traffic page's proxy status keeps the port of its
// address and its search box keeps a usable width; the mocks tree's host row keeps its port.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { core, frames, inspectContrast, switchLook } from './frontend.mjs';
import { makeUser, stop, within } from './support.mjs';
import { openTrafficPage } from './traffic_support.mjs';

/** In the page: whether the element's text is cut, and whether its end is in sight. */
const ends = (el) => {
  const range = document.createRange();
  range.selectNodeContents(el);
  const text = range.getBoundingClientRect();
  const box = el.getBoundingClientRect();
  return { cut: el.scrollWidth > el.clientWidth + 1, endShown: text.right <= box.right + 1 };
};

describe('short of room', () => {
  const user = makeUser();
  let browser;
  let page;
  let dravo;
  let proxyPort;
  let problems;

  before(async () => {
    ({ browser, page, dravo, proxyPort, problems } = await openTrafficPage(user, 'Магазин', { lang: 'ru' }));
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    user.remove();
  });

  test('the proxy status keeps its port and the search box its room, in both themes', async () => {
    await core(page, 'ProxyService', 'Start').catch(() => {});
    const status = page.locator('.traffic__status');
    const address = status.locator('.traffic__address');
    await address.waitFor({ timeout: 30_000 });
    for (const appearance of ['light', 'dark']) {
      await switchLook(page, 'ru', appearance);
      await frames(page);
      assert.equal(await status.getAttribute('title'), `Слушает 127.0.0.1:${proxyPort}`);
      assert.equal(await address.innerText(), `127.0.0.1:${proxyPort}`);
      // What gives way is the address's start: the port stays in sight, and so does the label.
      assert.equal((await address.evaluate(ends)).endShown, true, `${appearance}: the port is cut`);
      const label = await status.evaluate((el) => {
        const range = document.createRange();
        range.setStart(el, 0);
        range.setEndBefore(el.querySelector('.traffic__address'));
        return range.toString().trim();
      });
      assert.equal(label, 'Слушает');
      const search = await page.locator('.traffic__search').evaluate((el) => el.getBoundingClientRect().width);
      assert.ok(search >= 180, `${appearance}: the search box is ${search} px wide`);
      // Nothing in the toolbar runs past its end.
      const toolbar = await page.locator('.traffic__toolbar').evaluate((el) => ({ scroll: el.scrollWidth, width: el.clientWidth }));
      assert.ok(toolbar.scroll <= toolbar.width, `toolbar ${toolbar.scroll} > ${toolbar.width}`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${appearance}: contrast`);
    }
    await switchLook(page, 'ru', 'light');
  });

  test("the mocks tree's host row keeps its port when the row is short", async () => {
    const draft = await core(page, 'MocksService', 'New');
    await core(page, 'MocksService', 'Save', [{ ...draft, name: 'Заказы', host: '127.0.0.1:39001', path: '/orders', method: 'GET' }]);
    await page.evaluate(() => (location.hash = '#/mocks'));
    const host = page.locator('.mocks-tree__label', { hasText: '127.0.0.1:39001' });
    await host.waitFor({ timeout: 30_000 });
    // A narrow sidebar: the row leaves the host less room than its text.
    await host.evaluate((el) => (el.style.maxWidth = '70px'));
    await frames(page);
    assert.deepEqual(await host.evaluate(ends), { cut: true, endShown: true });
    assert.equal(await host.getAttribute('title'), '127.0.0.1:39001');
    await within(5000, 'no page errors', async () => problems.length === 0);
  });
});
