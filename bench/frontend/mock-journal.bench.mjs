// The request log of a running mock server while curl sends it a bounded stream of requests, on
// Debian's chromium against the real program: how many hits the page keeps, how long after curl
// finished the newest one is on screen, the frame intervals while the log scrolls, and the page's
// JavaScript heap before and after (both after a collection). It prints its figures.
//
//   node bench/frontend/mock-journal.bench.mjs       # REQUESTS=10000 RATE=200

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { describeScroll, mib, ms, openWorkspace, scrollFrames } from './measure.mjs';
import { freePort, makeUser, start, stop } from '../../tests/support.mjs';

const REQUESTS = Number(process.env.REQUESTS ?? 10000);
const RATE = Number(process.env.RATE ?? 200);


const user = makeUser();
const dravo = start(user);
const { browser, page } = await launchChromium();
try {
  await openWorkspace(page, dravo, user.root, 'Bench');
  const port = await freePort();
  const made = await core(page, 'MockServerService', 'Create', ['Bench']);
  await core(page, 'MockServerService', 'Update', [made.id, 'Bench', port]);
  await core(page, 'MockServerService', 'Start', [made.id]);

  await page.evaluate((id) => (location.hash = `#/mock-servers?server=${id}`), made.id);
  await page.getByRole('tab', { name: /Request log/ }).click();
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const before = await heap();

  // One curl, its URLs from a config file, paced by --rate.
  const config = path.join(user.root, 'curl.txt');
  fs.writeFileSync(config, Array.from({ length: REQUESTS }, (_, i) => `url = "http://127.0.0.1:${port}/bench/${i}"\noutput = "/dev/null"\n`).join(''));
  const sent = Date.now();
  await new Promise((resolve, reject) => {
    const curl = spawn('curl', ['-s', '--rate', `${RATE}/s`, '-K', config], { stdio: 'ignore' });
    curl.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`curl exited with ${code}`))));
  });
  const finished = Date.now();
  const last = `/bench/${REQUESTS - 1}`;
  await page.locator('.journal__row', { hasText: last }).first().waitFor({ timeout: 30000 });
  const shownAfter = Date.now() - finished;
  const kept = await page.locator('.journal__count').innerText();
  console.log(`${REQUESTS} requests in ${((finished - sent) / 1000).toFixed(1)} s; the log shows "${kept}"; the newest on screen ${ms(shownAfter)} after curl finished`);

  const scroll = await scrollFrames(page, '.journal .ruvel-virtual', 28);
  console.log(describeScroll('the log', scroll));
  const afterHeap = await heap();
  console.log(`JavaScript heap: ${mib(before)} before, ${mib(afterHeap)} after`);
  await core(page, 'MockServerService', 'Stop', [made.id]);
} finally {
  await browser.close();
  await stop(dravo);
  user.remove();
}
