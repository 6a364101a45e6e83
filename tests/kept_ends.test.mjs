// Where room is short the part that matters stays, in headless Chromium against the real core at
// 1024 px in Russian, light and dark: the traffic page's proxy status keeps the port of its
// address and its search box keeps a usable width; the endpoint tree's host row keeps its port.

import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';

import { core, frames, inspectContrast, switchLook } from './frontend.mjs';
import { makeUser, stop } from './support.mjs';
import { curlThroughProxy, openTrafficPage } from './traffic_support.mjs';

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

  test("the endpoint tree's host row keeps its port when the row is short", async () => {
    const upstream = http.createServer((request, response) => response.end('{}'));
    await new Promise((resolve) => upstream.listen(0, '127.0.0.1', resolve));
    const host = `127.0.0.1:${upstream.address().port}`;
    try {
      assert.equal(await curlThroughProxy(proxyPort, `http://${host}/orders`), 0);
      const toggle = page.locator('.traffic__toolbar').getByRole('button', { name: 'Эндпоинты', exact: true });
      if ((await toggle.getAttribute('aria-pressed')) !== 'true') await toggle.click();
      const name = page.locator(`.endpoint-tree [data-tree-id="${host}"] .endpoint-tree__host`).first();
      await name.waitFor({ timeout: 30_000 });
      // A short row leaves the host less room than its text.
      await name.evaluate((el) => (el.style.maxWidth = '70px'));
      await frames(page);
      assert.deepEqual(await name.evaluate(ends), { cut: true, endShown: true });
      assert.equal(await name.getAttribute('title'), host);
      assert.deepEqual(problems, []);
    } finally {
      upstream.close();
    }
  });
});
