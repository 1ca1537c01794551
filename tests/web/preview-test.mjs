// spptool preview --web in headless Chromium: the page served by spptool's own server from
// memory, page 2 of the introduction shown, then its source edited, broken and mended on disk.
// Each change reaches the page through the server's events and is taken in place: the same run
// of the reader, the same page, the article window changed; a broken edit shows the reader's
// error box and keeps the page; the mend clears it.
//   node tests/web/preview-test.mjs BUILD_DIR
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';

import { chromiumArgs, findChromium, untilOn } from './test-support.mjs';

const require = createRequire(import.meta.url);
const WAIT_MS = 30_000;
const DEADLINE_MS = 150_000;
const SCREEN_W = 640;
const ARTICLE = { x: 12, y: 175, w: 616, h: 272 };
const PAGE_COUNTER = { x: 6, y: 458, w: 86, h: 20 };
const BOX = { x: 40, y: 220, w: 560, h: 40 };  // the error box lies across the middle of the screen
const STILL = { x: 0, y: 0, w: 360, h: 480 };   // the screen left of the clock, which ticks

const build = path.resolve(process.argv[2] || 'build');
const site = path.join(build, 'web');
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');

let passed = 0, failed = 0;
function report(name, ok, detail) {
  if (ok) ++passed; else ++failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : ': ' + detail}`);
}

function differs(a, b, r) {
  for (let y = r.y; y < r.y + r.h; ++y)
    for (let x = r.x; x < r.x + r.w; ++x) {
      const i = (y * SCREEN_W + x) * 4;
      if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) return true;
    }
  return false;
}

async function main() {
  if (!fs.existsSync(path.join(site, 'index.html')) || !fs.existsSync(path.join(build, 'issue-src'))) {
    console.log(`skipped: no web build in ${site} or no demo sources (make web)`);
    return 0;
  }
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('FAIL no Chromium on PATH');
    return 1;
  }
  const { chromium } = require('playwright-core');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmir-web-preview-'));
  fs.cpSync(path.join(root, 'sample', 'issue'), path.join(work, 'issue'), { recursive: true });
  const intro = path.join(work, 'issue', 'articles', 'intro.txt');
  const original = fs.readFileSync(intro, 'utf8');
  const changed = original.replace('przywraca ten wstęp.', 'przywraca ten WSTĘP.');
  const broken = changed.replace('przywraca ten WSTĘP.', 'przywraca {c:99}ten WSTĘP.');

  const server = spawn(path.join(build, 'bin', 'spptool'),
    ['preview', path.join(work, 'issue', 'issue.toml'), '-I', path.join(build, 'issue-src'), '--web', '0', '--web-root', site],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, XDG_CONFIG_HOME: work } });
  let stderr = '';
  server.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve(m[0]);
    });
    server.on('exit', (code) => reject(new Error(`spptool preview ended (${code}): ${stderr}`)));
  });

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmir-chromium-'));
  const args = chromiumArgs();
  let context = null;
  const deadline = setTimeout(() => { console.log('FAIL the preview test did not finish in time'); process.exit(1); }, DEADLINE_MS);
  try {
    context = await chromium.launchPersistentContext(profile, { executablePath, headless: true, args, timeout: WAIT_MS });
    const page = context.pages()[0] || await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(url);
    const sleep = (ms) => page.waitForTimeout(ms);
    const until = untilOn(sleep, problems, WAIT_MS);
    const grab = async () => Buffer.from(await page.evaluate(() => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let t = '';
      for (let i = 0; i < d.length; i += 0x8000) t += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
      return btoa(t);
    }), 'base64');
    const preview = () => page.evaluate(() => window.kalmirPage.preview);
    const runs = () => page.evaluate(() => window.kalmirPage.runs);
    // The screen once it stops changing.
    const settled = async () => {
      let last = await grab();
      for (;;) {
        await sleep(400);
        const next = await grab();
        if (!differs(last, next, STILL) && !differs(last, next, { x: 0, y: 0, w: SCREEN_W, h: 450 })) return next;
        last = next;
      }
    };

    await until('the reader running', () => page.evaluate(() => window.kalmirPage.state === 'running' && !!window.kalmirPage.preview));
    await page.locator('#screen').click({ position: { x: 630, y: 60 } });  // focus, on the plain frame
    await sleep(3000);  // the start-up fades
    await page.keyboard.down('PageDown');
    await sleep(150);
    await page.keyboard.up('PageDown');
    const page2 = await settled();
    const runsBefore = await runs();

    fs.writeFileSync(intro, changed);
    await until('the edit taken in', async () => (await preview()).reloads >= 1);
    await until('the edited page on screen', async () => differs(page2, await grab(), ARTICLE));
    const edited = await settled();
    report('an edit of the shown page changes the article window', differs(page2, edited, ARTICLE));
    report('the rest of the screen is as it was', !differs(page2, edited, { x: 0, y: 0, w: SCREEN_W, h: 170 }));
    report('the page counter still shows page 2', !differs(page2, edited, PAGE_COUNTER));
    report('the reader was not started again', (await runs()) === runsBefore, `${runsBefore} -> ${await runs()}`);

    fs.writeFileSync(intro, broken);
    await until('the failed build', async () => (await preview()).error !== '');
    await until('the error box on screen', async () => differs(edited, await grab(), BOX));
    const box = await settled();
    report('a broken edit shows the error box', differs(edited, box, BOX));
    report('the error names the place', /intro\.txt:\d+:\d+: /.test((await preview()).error), (await preview()).error);
    report('the page counter still shows page 2 behind it', !differs(edited, box, PAGE_COUNTER));

    fs.writeFileSync(intro, changed);
    await until('the mended build', async () => (await preview()).error === '' && (await preview()).reloads >= 2);
    await until('the box gone', async () => !differs(edited, await grab(), BOX));
    const mended = await settled();
    report('the mend clears the box and shows the page as edited', !differs(edited, mended, STILL) &&
      !differs(edited, mended, { x: 0, y: 0, w: SCREEN_W, h: 450 }));
    report('no page errors', problems.length === 0, problems.join('; '));
  } catch (e) {
    report('the preview in the browser', false, e.message + '\n' + stderr);
  } finally {
    clearTimeout(deadline);
    if (context) await context.close();
    server.kill('SIGTERM');
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

process.exitCode = await main();
