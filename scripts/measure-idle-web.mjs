// The reader's CPU use in a browser while it waits (scripts/measure-idle --web runs this):
//
//   node scripts/measure-idle-web.mjs [SITE_DIR] [--seconds N] [--starve-seconds N]
//
// Serves SITE_DIR (default build/web, made by `make web`) on a free localhost port, starts
// Debian's headless Chromium through playwright-core (tests/web/node_modules, as the browser
// test installs it) and reads the CPU time (user + system) of every process of that browser
// from /proc over a fixed window, as a percentage of one core. In one run, one tab:
//   empty   about:blank: the browser's own idle cost, first and once more last (the two
//           averaged are the baseline)
//   main    the reader's main screen, nothing happens (music off)
//   popup   the pop-up of the first section, the pointer above its items
//   popup-item  the same with the pointer on its first item: the pulse shows on that row
//   music   the main screen while the background module plays (Sound Blaster)
// Each figure is given whole and over the empty tab. Then the music goes on for
// --starve-seconds (default 60) idle and as long again while paging with Page Down and Page
// Up, and the starved render quanta of the audio stream (the worklet ran dry) are counted.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

import { chromiumArgs, findChromium, serve, stopServer } from '../tests/web/test-support.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const require = createRequire(path.join(root, 'tests', 'web', 'package.json'));

let siteDir = path.join(root, 'build', 'web');
let seconds = 30;
let starveSeconds = 60;
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  if (a === '--seconds') seconds = Number(process.argv[++i]);
  else if (a === '--starve-seconds') starveSeconds = Number(process.argv[++i]);
  else if (a === '-h' || a === '--help') {
    console.log(fs.readFileSync(new URL(import.meta.url), 'utf8').split('\n').slice(0, 15).map((l) => l.replace(/^\/\/ ?/, '')).join('\n'));
    process.exit(0);
  } else siteDir = path.resolve(a);
}

const SCREEN_W = 640, SCREEN_H = 480;
const HZ = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;

function fail(message) {
  console.error(`measure-idle-web: ${message}`);
  process.exit(1);
}
if (!fs.existsSync(path.join(siteDir, 'kalmir.wasm'))) fail(`${siteDir} has no kalmir.wasm (make web)`);
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  fail('playwright-core is missing (cd tests/web && npm ci)');
}
const chromiumPath = findChromium() || fail('no Chromium on PATH (or set KALMIR_CHROMIUM)');

// ---- /proc ---------------------------------------------------------------------------------

function readStat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
  } catch (e) {
    return null;
  }
}
function kindOf(pid) {
  try {
    const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    const type = /--type=([a-z-]+)/.exec(cmd);
    if (!type) return 'browser';
    if (type[1] === 'renderer') return 'renderer';
    if (type[1] === 'gpu-process') return 'gpu';
    return 'other';
  } catch (e) {
    return 'other';
  }
}
// The browser and all its descendants: pid → { ticks, kind }.
function snapshot(rootPid) {
  const all = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readStat(entry);
    if (stat) all.set(Number(entry), stat);
  }
  const mine = new Map();
  const wanted = new Set([rootPid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, stat] of all) {
      if (!wanted.has(pid) && wanted.has(stat.ppid)) {
        wanted.add(pid);
        grew = true;
      }
    }
  }
  for (const pid of wanted) if (all.has(pid)) mine.set(pid, { ticks: all.get(pid).ticks, kind: kindOf(pid) });
  return mine;
}
// Percent of one core per kind of process (and all) over `s` seconds.
async function measure(rootPid, s) {
  const before = snapshot(rootPid);
  await new Promise((resolve) => setTimeout(resolve, s * 1000));
  const after = snapshot(rootPid);
  const use = { all: 0, renderer: 0, gpu: 0, browser: 0, other: 0 };
  for (const [pid, now] of after) {
    const ticks = now.ticks - (before.has(pid) ? before.get(pid).ticks : 0);
    use[now.kind] += ticks;
    use.all += ticks;
  }
  for (const k of Object.keys(use)) use[k] = (100 * use[k]) / HZ / s;
  return use;
}

// ---- the run ------------------------------------------------------------------------------

async function main() {
  const server = await serve(siteDir);
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const args = chromiumArgs('--autoplay-policy=no-user-gesture-required');
  const browserServer = await chromium.launchServer({ executablePath: chromiumPath, headless: true, args });
  const rootPid = browserServer.process().pid;
  const results = [];
  try {
    const browser = await chromium.connect(browserServer.wsEndpoint());
    const context = await browser.newContext({ viewport: { width: 1024, height: 820 } });
    const page = await context.newPage();
    page.setDefaultTimeout(30_000);
    const sleep = (ms) => page.waitForTimeout(ms);
    const state = () => page.evaluate(() => window.kalmirPage);
    async function toPage(x, y) {
      const box = await page.locator('#screen').boundingBox();
      return [box.x + (x + 0.5) * box.width / SCREEN_W, box.y + (y + 0.5) * box.height / SCREEN_H];
    }
    async function point(x, y) {
      const [px, py] = await toPage(x, y);
      await page.mouse.move(px, py, { steps: 2 });
      await sleep(300);
    }
    async function click(x, y) {
      await point(x, y);
      await page.mouse.down();
      await sleep(150);
      await page.mouse.up();
      await sleep(500);
    }
    // With the page's presents a second and the rows each handed over.
    async function record(name, note) {
      const before = await state();
      const use = await measure(rootPid, seconds);
      const after = name === 'empty' ? null : await state();
      if (after && after.presents !== undefined) {
        const presents = after.presents - before.presents;
        const rows = presents ? (after.presentedRows - before.presentedRows) / presents : 0;
        note += `; ${(presents / seconds).toFixed(1)} presents/s of ${rows.toFixed(0)} rows`;
      }
      results.push({ name, use, note });
      console.error(`measure-idle-web: ${name} measured`);
    }

    await page.goto('about:blank');
    await sleep(10_000);                 // the browser's own start-up
    await record('empty', 'about:blank, first');

    await page.goto(url);
    await page.waitForFunction(() => window.kalmirPage.graphics && window.kalmirPage.state === 'running', null, { timeout: 30_000 });
    await sleep(7000);                   // the start-up fades
    await point(600, 300);               // over the article, away from every control
    await sleep(1000);
    await record('main', 'music off');

    await click(16, 126);                // the first section's pop-up
    await point(320, 100);               // above its items: nothing highlighted
    await sleep(1000);
    await record('popup', 'pointer above the items');
    await point(320, 211 - 8 * 4 + 34 + 8);  // on the first item (the demo's first section has 4)
    await sleep(3000);                   // past the 2 s after which the pulse is shown more slowly
    await record('popup-item', 'pointer on the first item');
    await click(320, 20);                // a click on no item closes it
    await point(600, 300);

    await click(46, 58);                 // MUZYKA: the sound-device menu
    await click(193, 263);               // Sound Blaster
    await click(425, 268);               // OK
    await point(600, 300);
    await sleep(2000);
    const startAudio = (await state()).audio;
    await record('music', `${startAudio.context}, ${startAudio.state}`);

    // Starved render quanta while the music plays: idle, then paging.
    const idleFrom = (await state()).audio;
    let lowest = Infinity;
    for (const end = Date.now() + starveSeconds * 1000; Date.now() < end;) {
      await sleep(1000);
      lowest = Math.min(lowest, (await state()).audio.queued);
    }
    const idleTo = (await state()).audio;
    const pageFrom = idleTo;
    const pageEnd = Date.now() + starveSeconds * 1000;
    for (let down = true; Date.now() < pageEnd; down = !down) {
      for (let i = 0; i < 4 && Date.now() < pageEnd; ++i) {
        const key = down ? 'PageDown' : 'PageUp';
        await page.keyboard.down(key);
        await sleep(120);
        await page.keyboard.up(key);
        await sleep(400);
      }
    }
    const pageTo = (await state()).audio;
    await page.goto('about:blank');
    await sleep(3000);
    await record('empty', 'about:blank, last');

    console.log(`CPU of Chromium (all its processes) over ${seconds} s windows, percent of one core`);
    console.log(`${'state'.padEnd(8)} ${'all'.padStart(7)} ${'page'.padStart(7)} ${'render'.padStart(7)} ${'gpu'.padStart(6)} ${'browser'.padStart(8)} ${'other'.padStart(6)}  note`);
    const blanks = results.filter((r) => r.name === 'empty');
    const empty = blanks.reduce((sum, r) => sum + r.use.all, 0) / blanks.length;
    const f = (v, w) => v.toFixed(2).padStart(w);
    for (const r of results) {
      const over = r.name === 'empty' ? '' : f(r.use.all - empty, 7);
      console.log(`${r.name.padEnd(8)} ${f(r.use.all, 7)} ${over.padStart(7)} ${f(r.use.renderer, 7)} ${f(r.use.gpu, 6)} ${f(r.use.browser, 8)} ${f(r.use.other, 6)}  ${r.note}`);
    }
    console.log(`page: all minus the empty tab's ${empty.toFixed(2)} (goal: below 1)`);
    console.log(`starved audio quanta: ${idleTo.starved - idleFrom.starved} in ${starveSeconds} s idle, ` +
      `${pageTo.starved - pageFrom.starved} in ${starveSeconds} s paging (${pageTo.played - idleFrom.played} samples played, goal: 0); ` +
      `the worklet's queue, looked at once a second while idle, never below ${(lowest * 1000 / 11025).toFixed(0)} ms`);
    await browser.close();
  } finally {
    await browserServer.close();
    stopServer(server);
  }
}

main().then(() => process.exit(0), (error) => {
  console.error(`measure-idle-web: ${error && error.stack ? error.stack : error}`);
  process.exit(1);
});
