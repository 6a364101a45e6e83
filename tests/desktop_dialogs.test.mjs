// The window's own save and open dialogs, driven by keyboard under Xvfb with xdotool: a folder's
// report saved through the GTK save dialog at a typed path, the same dialog cancelled with Escape,
// and an archive imported through the GTK open dialog. The workspaces are made and their history
// recorded first by the same program without a display, its page in headless Chromium. The page
// in the window cannot be read from outside (no accessibility or clipboard reader here), so the
// files are checked on disk, not against the sum the page shows.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { core, openProgram } from './frontend.mjs';
import { hourlyMonitor } from './history_support.mjs';
import { findOnPath, listenOnLoopback, makeUser, processTree, start, startXvfb, stop, windowModuleBuilt, within } from './support.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every file below a folder, hidden ones included, relative to it.
const filesBelow = (dir) =>
  fs.existsSync(dir)
    ? fs
        .readdirSync(dir, { recursive: true, withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => path.relative(dir, path.join(entry.parentPath ?? entry.path, entry.name)))
    : [];

// Two workspaces made by the program without a window: "Source", whose folder billing is saved
// as an archive, then "Reports" (the last opened, so the window opens it again) with the folder
// shop checked three times over.
async function prepare(user, port, archive) {
  const { browser, page, run, workspaceDir: source } = await openProgram(user, { lang: 'en', workspace: 'Source' });
  try {
    const billing = path.join(source, 'monitors', 'uptime', 'billing');
    fs.mkdirSync(billing, { recursive: true });
    fs.writeFileSync(path.join(billing, 'Invoices.monitor.json'), JSON.stringify(hourlyMonitor('invoices', 'Invoices', `http://127.0.0.1:${port}/invoices`)));
    await within(30_000, 'the billing monitor', async () => (await core(page, 'MonitoringService', 'PlanArchive', [{ kind: 'monitorFolder', path: 'billing', id: '' }]).catch(() => null))?.monitors === 1);
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), core(page, 'MonitoringService', 'ExportArchive', [{ kind: 'monitorFolder', path: 'billing', id: '' }])]);
    await download.saveAs(archive);

    const reports = (await core(page, 'WorkspaceService', 'Create', [user.root, 'Reports'])).directory;
    const shop = path.join(reports, 'monitors', 'uptime', 'shop');
    fs.mkdirSync(shop, { recursive: true });
    fs.writeFileSync(path.join(shop, 'Orders.monitor.json'), JSON.stringify(hourlyMonitor('orders', 'Orders', `http://127.0.0.1:${port}/orders`)));
    fs.writeFileSync(path.join(shop, 'Stock.monitor.json'), JSON.stringify(hourlyMonitor('stock', 'Stock', `http://127.0.0.1:${port}/stock`)));
    await within(30_000, 'the shop folder', async () => (await core(page, 'MonitoringService', 'PlanReport', [{ kind: 'folder', id: 'shop', environmentId: '' }, { kind: 'all', from: '', to: '' }]).catch(() => null))?.monitors === 2);
    for (let i = 0; i < 3; i++) await core(page, 'MonitoringService', 'CheckFolder', ['shop']);
    // The report dialog starts on the week, which holds every check once they are all recorded.
    const week = async () => (await core(page, 'MonitoringService', 'PlanReport', [{ kind: 'folder', id: 'shop', environmentId: '' }, { kind: 'week', from: '', to: '' }])).checks;
    let checks = 0;
    await within(30_000, 'the checks recorded', async () => {
      const seen = await week();
      await sleep(1500);
      checks = await week();
      return checks >= 2 && checks === seen;
    });
    return { reports, checks };
  } finally {
    await browser.close();
    await stop(run);
  }
}

test('the window’s save and open dialogs write where the user typed, and Escape writes nothing', async (t) => {
  for (const tool of ['Xvfb', 'xdotool', 'sha256sum', 'zipinfo']) {
    if (!findOnPath(tool)) assert.fail(`${tool} is missing (packages xvfb, xdotool, coreutils, unzip)`);
  }
  if (!windowModuleBuilt()) {
    return t.skip('this dravo is built without its window (package libwebkit2gtk-4.1-dev)');
  }
  const user = makeUser();
  const peer = await listenOnLoopback(
    http.createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ path: request.url }));
    }),
  );
  const archive = path.join(user.root, 'billing.zip');
  const out = path.join(user.root, 'out');
  fs.mkdirSync(out);
  const xvfb = await startXvfb();
  const cwd = process.cwd();
  let run;
  try {
    const { reports, checks } = await prepare(user, peer.port, archive);
    assert.equal(spawnSync('zipinfo', ['-1', archive]).status, 0, 'the archive to import');

    // GTK's own dialogs, not the desktop portal's, so that they are windows of this display.
    Object.assign(user.env, { DISPLAY: xvfb.display, ASAN_OPTIONS: 'detect_leaks=0', GTK_USE_PORTAL: '0', GDK_SCALE: '1' });
    const x = (...args) => spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display }, encoding: 'utf8' });
    const windowNamed = (name, sized = /Geometry: \d+x/) =>
      x('search', '--name', name)
        .stdout.split('\n')
        .filter(Boolean)
        .find((id) => sized.test(x('getwindowgeometry', id).stdout));
    // The dialogs open on the program's working folder: the user's home, inside what is looked at.
    process.chdir(user.env.HOME);
    run = start(user);
    const main = await within(60_000, 'the main window', () => windowNamed('Varnholt Dravo', /Geometry: 1\d\d\dx/)).catch((error) =>
      assert.fail(`${error.message}\nprocesses:\n${processTree(run.child.pid)}\nstderr:\n${run.stderr}\nlog:\n${user.log()}`),
    );
    // The page loads behind the window's first paint.
    await sleep(6000);
    const keys = async (...sequence) => {
      for (const key of sequence) {
        x('key', '--clearmodifiers', key);
        await sleep(500);
      }
    };
    // The window, with the keyboard in its page: a click on the page's heading, which does nothing.
    const toPage = async () => {
      x('windowfocus', '--sync', main);
      x('mousemove', '--window', main, '60', '62', 'click', '1');
      await sleep(500);
    };
    // With DRAVO_KEEP_SHOTS, the screen at each step, to see where the keys went.
    let step = 0;
    const shot = (name) => {
      if (!process.env.DRAVO_KEEP_SHOTS) return;
      const file = path.join(process.env.DRAVO_KEEP_SHOTS, `dialogs-${String(++step).padStart(2, '0')}-${name}.png`);
      spawnSync('import', ['-window', 'root', file], { env: { ...process.env, DISPLAY: xvfb.display } });
    };
    // A GTK dialog of that title, given the keyboard.
    const dialog = async (title) => {
      const id = await within(30_000, `the dialog “${title}”`, () => windowNamed(title)).catch((error) => {
        shot('no-dialog');
        const names = x('search', '--name', '.').stdout.split('\n').filter(Boolean).map((w) => x('getwindowname', w).stdout.trim());
        assert.fail(`${error.message}; the windows: ${JSON.stringify(names.filter(Boolean))}\nlog:\n${user.log().slice(-3000)}`);
      });
      await sleep(1500);
      x('windowfocus', '--sync', id);
      await sleep(300);
      return id;
    };
    // The GTK dialog closed, and the keyboard back in the window.
    const gone = async (id) => {
      await within(30_000, 'the dialog closed', () => x('getwindowname', id).status !== 0 || !x('getwindowname', id).stdout.trim()).catch((error) => {
        shot('dialog-stays');
        throw error;
      });
      await sleep(500);
      x('windowfocus', '--sync', main);
      await sleep(300);
    };

    // Monitoring (View, Ctrl+5), the search field, the first folder, its menu from the end:
    // Delete…, Import archive into this folder…, Export archive…, Report….
    const folderMenu = async (ups) => {
      x('windowfocus', '--sync', main);
      await keys('Escape', 'ctrl+5');
      await sleep(1500);
      await toPage();
      shot('monitoring');
      await keys('ctrl+f', 'Down', 'shift+F10', ...Array(ups).fill('Up'));
      shot('menu');
      await keys('Return');
    };
    // In the report dialog, from the period: past Cancel to Save….
    const saveReport = async () => {
      await folderMenu(4);
      await sleep(3000);
      await keys('Tab', 'Tab');
      shot('save-focused');
      await keys('Return');
    };

    // Cancelled: Escape in the GTK dialog, and nothing is written anywhere the test can see.
    // (The dialog opens on the program's working folder, the user's home.)
    const reportsWritten = () => filesBelow(user.root).filter((f) => /\.(html|csv)$|^\./.test(path.basename(f)) && !f.includes('WebView'));
    const before = reportsWritten();
    await saveReport();
    let id = await dialog('Save monitoring report');
    shot('save-dialog');
    await keys('Escape');
    await gone(id);
    await sleep(1500);
    assert.deepEqual(filesBelow(out), []);
    assert.deepEqual(reportsWritten(), before, 'the cancelled save wrote nothing');

    // Saved at the typed path: the HTML page and its CSV beside it, no temporary left over.
    await keys('Escape');
    await saveReport();
    id = await dialog('Save monitoring report');
    const html = path.join(out, 'shop-week.html');
    await keys('ctrl+a');
    x('type', '--delay', '40', html);
    await keys('Return');
    await gone(id);
    const csv = path.join(out, 'shop-week.csv');
    await within(30_000, 'the report pair', () => fs.existsSync(html) && fs.existsSync(csv));
    await sleep(1000);
    assert.deepEqual(filesBelow(out).sort(), ['shop-week.csv', 'shop-week.html']);
    const rows = fs.readFileSync(csv, 'utf8').trim().split('\n');
    // A header, then a row of each check (at least those recorded when the workspace was made).
    assert.ok(rows.length - 1 >= checks, `${rows.length - 1} rows for ${checks} checks`);
    assert.ok(rows.slice(1).every((row) => /Orders|Stock/.test(row)), rows.join('\n'));
    const page = fs.readFileSync(html, 'utf8');
    assert.ok(page.includes('<html') && page.includes('Orders') && page.includes('Stock'), 'the page shows both monitors');
    assert.match(spawnSync('sha256sum', [csv], { encoding: 'utf8' }).stdout, /^[0-9a-f]{64} /);

    // Imported through the GTK open dialog: the location typed, then Import in the page.
    await keys('Escape');
    await folderMenu(2);
    await sleep(1500);
    await keys('Return');
    id = await dialog('Import archive');
    await keys('ctrl+l');
    x('type', '--delay', '40', archive);
    await sleep(1000);
    shot('open-typed');
    await keys('Return');
    // The location entry's completion may take the first Return.
    await sleep(5000);
    if (x('getwindowname', id).status === 0) await keys('Return');
    await gone(id);
    await sleep(3000);
    shot('import-plan');
    // The plan (one new monitor under shop/billing) is shown with the focus still on the button
    // that chose the archive; the next one imports.
    await keys('Tab', 'Return');
    const imported = path.join(reports, 'monitors', 'uptime', 'shop', 'billing', 'Invoices.monitor.json');
    await within(30_000, 'the imported monitor', () => fs.existsSync(imported));
    assert.equal(JSON.parse(fs.readFileSync(imported, 'utf8')).id, 'invoices');

    run.child.kill('SIGTERM');
    const { code } = await run.exited;
    assert.equal(code, 0, run.stderr);
  } finally {
    process.chdir(cwd);
    await stop(run);
    await xvfb.stop();
    await peer.close();
    user.remove();
  }
});
