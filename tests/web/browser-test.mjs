// The browser test of the web build: serves the page on a free localhost port, opens it in
// headless Chromium (Debian's, found on PATH) through playwright-core, and uses the reader as
// a person would: waits for the main screen, opens a section and an article, pages with a
// key, chooses a sound device, reloads, leaves through KONIEC and starts again. The checks read
// the canvas at places the screen layout fixes. The browser enforces the autoplay rule (sound
// only after a gesture), as browsers do for pages a user has not yet touched. Prints
// "N passed, N failed" last.
//
//   node browser-test.mjs SITE_DIR [SHOTS_DIR]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

import { check, chromiumArgs, expect, findChromium, report, results, serve, stopServer, summary, untilOn, zipOf } from './test-support.mjs';

const require = createRequire(import.meta.url);

const SCREEN_W = 640;
const SCREEN_H = 480;
const TEST_DEADLINE_MS = 300_000;   // the whole run, browser start included
const WAIT_MS = 30_000;              // one wait for the reader to reach a state
const ARCHIVE = 'KALMIR#1.SPP';

// Screen layout the reader fixes (its main screen and dialogs).
const KONIEC = { x: 6, y: 15, w: 80, h: 26 };
const MUZYKA = { x: 6, y: 45, w: 80, h: 26 };
const MENU_BAR_Y = 113;             // first section button at (6, 113), 26 rows high
const TITLE_BAR = { x: 6, y: 142, w: 628, h: 22 };
const ARTICLE = { x: 12, y: 175, w: 616, h: 272 };
const POPUP_X = 120, POPUP_W = 400;
const SOUND_BLASTER_MARK = { x: 189, y: 16 * 5 + 175 };   // 8 × 16 cell of the fifth device
const OK_BUTTON = { x: 390, y: 255, w: 70, h: 26 };
// Where the pointer waits while the screen is read: right of the pop-ups and the article
// window, below the logo, above the title bar.
const PARK = { x: 628, y: 60 };
// The start-up's three fades of 40 frames each, with the loads between them.
const STARTUP_FADE_FRAMES = 120;
const STARTUP_LOAD_FRAMES = 10;
// How long the music is listened to for gaps, idle and then while paging.
const LISTEN_MS = 6000;

const siteDir = path.resolve(process.argv[2] || 'build/web');
const shotsDir = path.resolve(process.argv[3] || path.join(siteDir, '..', 'web-test'));


// ---- set-up -------------------------------------------------------------------------------

function demoIssuePresent() {
  try {
    const manifest = JSON.parse(fs.readFileSync(path.join(siteDir, 'issue', 'manifest.json'), 'utf8'));
    return Array.isArray(manifest.files) && manifest.files.includes(ARCHIVE);
  } catch (e) {
    return false;
  }
}


// ---- the screen ---------------------------------------------------------------------------

class Screen {
  constructor(rgba) { this.rgba = rgba; }
  pixel(x, y) {
    const i = (y * SCREEN_W + x) * 4;
    return (this.rgba[i] << 16) | (this.rgba[i + 1] << 8) | this.rgba[i + 2];
  }
  // Rows of the rectangle in which `other` differs from this screen.
  changedRows(other, x0, x1, y0, y1) {
    const rows = [];
    for (let y = y0; y <= y1; ++y) {
      for (let x = x0; x <= x1; ++x) {
        if (this.pixel(x, y) !== other.pixel(x, y)) {
          rows.push(y);
          break;
        }
      }
    }
    return rows;
  }
  // The smallest rectangle holding every pixel of `r` in which `other` differs, or null.
  changedBox(other, r) {
    let box = null;
    for (let y = r.y; y < r.y + r.h; ++y) {
      for (let x = r.x; x < r.x + r.w; ++x) {
        if (this.pixel(x, y) === other.pixel(x, y)) continue;
        if (!box) box = { x0: x, y0: y, x1: x, y1: y };
        box.x0 = Math.min(box.x0, x);
        box.x1 = Math.max(box.x1, x);
        box.y0 = Math.min(box.y0, y);
        box.y1 = Math.max(box.y1, y);
      }
    }
    return box;
  }
  differs(other, r) {
    return this.changedRows(other, r.x, r.x + r.w - 1, r.y, r.y + r.h - 1).length > 0;
  }
  colours(r) {
    const set = new Set();
    for (let y = r.y; y < r.y + r.h; ++y) for (let x = r.x; x < r.x + r.w; ++x) set.add(this.pixel(x, y));
    return set;
  }
  count(r, colour) {
    let n = 0;
    for (let y = r.y; y < r.y + r.h; ++y) for (let x = r.x; x < r.x + r.w; ++x) if (this.pixel(x, y) === colour) ++n;
    return n;
  }
}

// A PNG screenshot's pixels (8-bit RGB or RGBA, not interlaced: what Chromium writes).
function decodePng(buffer) {
  let offset = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      expect(body[8] === 8 && (body[9] === 2 || body[9] === 6) && body[12] === 0, 'unexpected PNG format');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let value = line[i];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = value & 0xFF;
    }
    for (let x = 0; x < width; ++x) {
      for (let k = 0; k < 3; ++k) out[(y * width + x) * 3 + k] = line[x * channels + k];
    }
    previous = line;
  }
  return { width, height, pixel: (x, y) => (out[(y * width + x) * 3] << 16) | (out[(y * width + x) * 3 + 1] << 8) | out[(y * width + x) * 3 + 2] };
}

// A zip of `entries` ({ name, bytes, flags, mode }): deflated, with its central directory;
// `mode` (Unix) marks links, `flags` bit 0 encryption.

// `bytes` with one byte of the first member's packed data changed.
function flipped(bytes) {
  const copy = Buffer.from(bytes);
  const at = 30 + copy.readUInt16LE(26) + copy.readUInt16LE(28) + 10;
  copy[at] ^= 0x55;
  return copy;
}

// ---- the run ------------------------------------------------------------------------------

async function main() {
  if (!demoIssuePresent()) {
    console.log(`skipped: no demo issue in ${path.join(siteDir, 'issue')} (scripts/build-issue has not made build/issue yet)`);
    return 0;
  }
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('FAIL no Chromium on PATH (scripts/install-deps installs Debian\'s chromium; KALMIR_CHROMIUM names another)');
    console.log('0 passed, 1 failed');
    return 1;
  }
  const { chromium } = require('playwright-core');
  fs.mkdirSync(shotsDir, { recursive: true });

  const server = await serve(siteDir);
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmir-chromium-'));
  // The autoplay rule of desktop Chromium: sound only after a gesture in the page. (With
  // user-gesture-required this headless Chromium lets an AudioContext start at once.)
  const args = chromiumArgs('--autoplay-policy=document-user-activation-required');

  let context = null;
  const deadline = setTimeout(() => {
    console.log(`FAIL the browser test did not finish within ${TEST_DEADLINE_MS / 1000} s`);
    console.log(`${results.passed} passed, ${results.failed + 1} failed`);
    process.exit(1);
  }, TEST_DEADLINE_MS);
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath, headless: true, args, viewport: { width: 1024, height: 820 }, timeout: WAIT_MS,
    });
    const page = context.pages()[0] || await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(url);
    await runChecks(page, problems, url);
  } finally {
    clearTimeout(deadline);
    if (context) await Promise.race([context.close(), new Promise((resolve) => setTimeout(resolve, 10_000))]);
    stopServer(server);
    fs.rmSync(profile, { recursive: true, force: true });
  }
  return summary();
}

async function runChecks(page, problems, url) {
  const state = () => page.evaluate(() => window.kalmirPage);
  const sleep = (ms) => page.waitForTimeout(ms);

  async function grab() {
    const base64 = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return btoa(text);
    });
    return new Screen(Buffer.from(base64, 'base64'));
  }
  async function shot(name) {
    await page.locator('#monitor').screenshot({ path: path.join(shotsDir, name) });
  }
  async function toPage(x, y) {
    const box = await page.locator('#screen').boundingBox();
    return [box.x + (x + 0.5) * box.width / SCREEN_W, box.y + (y + 0.5) * box.height / SCREEN_H];
  }
  async function move(x, y) {
    const [px, py] = await toPage(x, y);
    await page.mouse.move(px, py, { steps: 2 });
  }
  // A press held over a few frames, as a hand does: the reader polls, it does not queue.
  async function click(x, y) {
    await move(x, y);
    await sleep(80);
    await page.mouse.down();
    await sleep(150);
    await page.mouse.up();
  }
  async function key(name) {
    await page.keyboard.down(name);
    await sleep(150);
    await page.keyboard.up(name);
  }
  async function parked() {
    await move(PARK.x, PARK.y);
    await sleep(150);
    return grab();
  }
  const until = untilOn(sleep, problems, WAIT_MS);
  // The samples that reach the speakers (the page's analyser before the destination): moving
  // music, never NaN, in a few new looks from now.
  async function speakersPlay(what) {
    const before = (await state()).audio.speakers;
    let after;
    try {
      after = await until(`${what}: music at the speakers`, async () => {
        const s = (await state()).audio.speakers;
        return s.moving >= before.moving + 3 ? s : null;
      }, 15_000);
    } catch (e) {
      throw new Error(`${e.message}; looks ${JSON.stringify((await state()).audio.speakers)}`);
    }
    expect(after.nan === before.nan, `${what}: ${after.nan - before.nan} looks found NaN at the speakers`);
    return `speakers: ${after.moving - before.moving} moving looks, peak ${after.peak.toFixed(3)}`;
  }
  // The screen once it has stopped changing in the given rectangle (fades, loads).
  async function settled(r, what) {
    let last = await parked();
    return until(what, async () => {
      await sleep(300);
      const next = await grab();
      const still = !next.differs(last, r);
      last = next;
      return still ? next : null;
    });
  }
  const band = { x: 0, y: 0, w: SCREEN_W, h: 169 };
  const black = 0x000000;

  // 1. The main screen.
  let main = null;
  const started = await check('the reader starts and shows its main screen', async () => {
    await until('graphics mode', async () => {
      const s = await state();
      return s.graphics && s.state === 'running';
    });
    await until('buttons on the screen', async () => (await grab()).colours(KONIEC).size > 2);
    main = await settled({ x: 0, y: 0, w: SCREEN_W, h: 453 }, 'a still main screen');
    await shot('main.png');
    const s = await state();
    expect(s.report.startsWith('Moment...'), `console before the screen: ${JSON.stringify(s.report)}`);
  });
  if (!started) return;

  await check('the main screen has its fixed layout', () => {
    // Row 479 is never drawn: colour 0, black.
    expect(main.count({ x: 0, y: 479, w: SCREEN_W, h: 1 }, black) === SCREEN_W, 'row 479 is not black');
    // The buttons and the band above the frame are textured, not flat.
    for (const [name, r] of [['KONIEC', KONIEC], ['MUZYKA', MUZYKA], ['band', band]]) {
      expect(main.colours(r).size >= 4, `${name} is flat`);
    }
    // The 6-pixel frame: dark top edge, light bottom edge, so they differ.
    expect(main.pixel(300, 170) !== main.pixel(300, 450), 'the frame has no bevel');
    // The title bar: light top row, dark bottom row.
    expect(main.pixel(300, TITLE_BAR.y) !== main.pixel(300, TITLE_BAR.y + TITLE_BAR.h - 1), 'the title bar has no bevel');
    // The article window: mostly background with some text.
    const background = main.count(ARTICLE, black);
    expect(background > ARTICLE.w * ARTICLE.h / 2, 'the article window is not mostly background');
    expect(background < ARTICLE.w * ARTICLE.h, 'the article window is empty');
    return `${main.colours({ x: 0, y: 0, w: SCREEN_W, h: SCREEN_H }).size} colours`;
  });

  await check('the start-up fades take their frames, none lost, at the display\'s pace', async () => {
    // The presents of the start-up: from the first to the last before the screen stands still.
    const log = (await state()).presentLog;
    let end = 1;
    while (end < log.length && log[end][1] - log[end - 1][1] < 10) ++end;
    const [firstTime, firstFrame] = log[0];
    const [lastTime, lastFrame] = log[end - 1];
    const frames = lastFrame - firstFrame;
    const seconds = (lastTime - firstTime) / 1000;
    expect(frames >= STARTUP_FADE_FRAMES && frames <= STARTUP_FADE_FRAMES + STARTUP_LOAD_FRAMES,
      `the fades took ${frames} frames`);
    // The reader's frames follow the clock: a frame the page was late for was still counted.
    expect(Math.abs(seconds - frames / 60) < 0.1, `${frames} frames in ${seconds.toFixed(3)} s`);
    return `${frames} frames in ${seconds.toFixed(3)} s`;
  });

  await check('a still main screen asks for no frames: it is painted when the clock changes', async () => {
    const before = await state();
    await sleep(3000);
    const after = await state();
    const paints = after.paints - before.paints;
    const waits = after.waits - before.waits;
    // The clock's second, and little else: nothing like 60 frames a second.
    expect(paints >= 2 && paints <= 6, `${paints} paints in 3 s`);
    expect(waits <= 40, `${waits} turns in 3 s`);
    return `${paints} paints, ${waits} turns in 3 s`;
  });

  await check('the page scales the screen to 4:3 with crisp pixels', async () => {
    const box = await page.locator('#screen').boundingBox();
    expect(Math.abs(box.width * 3 - box.height * 4) <= 4, `canvas box ${box.width} × ${box.height}`);
    expect(box.width > SCREEN_W, `not scaled up: ${box.width}`);
    const png = decodePng(await page.screenshot({ clip: box }));
    const palette = main.colours({ x: 0, y: 0, w: SCREEN_W, h: SCREEN_H });
    let foreign = 0;
    for (let y = 0; y < png.height; ++y) for (let x = 0; x < png.width; ++x) if (!palette.has(png.pixel(x, y))) ++foreign;
    // Smoothing would blend neighbours into colours the screen does not have.
    expect(foreign < png.width * png.height * 0.005, `${foreign} blended pixels`);
  });

  await check('the reader\'s own pointer follows the browser\'s', async () => {
    // Two spots in the article window: the cursor leaves the first and appears at the second.
    const spots = [{ x: 200, y: 400 }, { x: 420, y: 400 }];
    await move(spots[0].x, spots[0].y);
    await sleep(200);
    const first = await grab();
    await move(spots[1].x, spots[1].y);
    await sleep(200);
    const second = await grab();
    const near = (p) => ({ x: p.x, y: p.y, w: 12, h: 16 });
    expect(main.differs(first, near(spots[0])) && !main.differs(first, near(spots[1])), 'no cursor at the first spot');
    expect(!main.differs(second, near(spots[0])) && main.differs(second, near(spots[1])), 'the cursor did not move');
  });

  // 2. A section and an article.
  const sectionX = 6 + 10, sectionY = MENU_BAR_Y + 13;
  let popup = null;
  const opened = await check('a click on the first section opens its pop-up list', async () => {
    await click(sectionX, sectionY);
    await sleep(700);
    const withPopup = await grab();
    await shot('popup.png');
    const rows = main.changedRows(withPopup, POPUP_X, POPUP_X + POPUP_W - 1, 80, 410);
    expect(rows.length > 0, 'nothing appeared');
    const top = rows[0], height = rows[rows.length - 1] - top + 1;
    const items = (height - 64) / 16;
    // The pop-up of n items is 16n + 64 rows high, at y = 211 - 8n, x = 120..519.
    expect(Number.isInteger(items) && items >= 1 && items <= 16, `height ${height}`);
    expect(top === 211 - 8 * items, `top ${top} for ${items} items`);
    expect(main.changedRows(withPopup, POPUP_X - 1, POPUP_X - 1, top, top + height - 1).length === 0, 'drawn left of x = 120');
    expect(main.changedRows(withPopup, POPUP_X + POPUP_W, POPUP_X + POPUP_W, top, top + height - 1).length === 0, 'drawn right of x = 519');
    // The section's button is shown pressed while the list is open.
    expect(main.differs(withPopup, { x: 6, y: MENU_BAR_Y, w: 30, h: 26 }), 'the button is not pressed');
    popup = { top, items };
    return `${items} items`;
  });

  let article = null;
  if (!opened) {
    // Close whatever may be open (a click with no item under the pointer), so that the checks
    // below are not swallowed by a modal list.
    await click(PARK.x, PARK.y);
    await sleep(400);
  } else {
    await check('a click on an item closes the list and shows the article', async () => {
      // First let go over the list (the list counts a click only after a release), then click item 1.
      await click(300, popup.top + 34 + 8);
      article = await settled(ARTICLE, 'a still article');
      await shot('article.png');
      const rows = main.changedRows(article, POPUP_X, POPUP_X + POPUP_W - 1, 80, ARTICLE.y - 1);
      // Above the article window the screen is as before, but for the title bar.
      expect(rows.every((y) => y >= TITLE_BAR.y && y < TITLE_BAR.y + TITLE_BAR.h), `rows ${rows.slice(0, 5)} still changed`);
      expect(!main.differs(article, { x: 6, y: MENU_BAR_Y, w: 30, h: 26 }), 'the button stayed pressed');
      expect(main.differs(article, TITLE_BAR), 'the title bar did not change');
      expect(main.differs(article, ARTICLE), 'the article window did not change');
    });
  }

  await check('Page Down pages the article and the page counter', async () => {
    const before = article || main;
    await page.locator('#screen').focus();
    await key('PageDown');
    const after = await settled(ARTICLE, 'a still page');
    await shot('paged.png');
    expect(before.differs(after, ARTICLE), 'the article window did not change');
    expect(before.differs(after, { x: 6, y: 453, w: 90, h: 26 }), 'the page counter did not change');
    const scrolled = await page.evaluate(() => window.scrollY);
    expect(scrolled === 0, `the page itself scrolled by ${scrolled}`);
  });

  await check('Page Down turns one page a press of 100 ms, and held 1.5 s it repeats', async () => {
    // The third section's first article has four pages (the demo: MUZYKA, "4 strony"); the
    // bar's buttons are 9 × 7 + 16 = 78 pixels wide for its 7-letter titles, 4 apart.
    const third = { x: 6 + 2 * (78 + 4) + 39, y: MENU_BAR_Y + 13 };
    await click(third.x, third.y);
    await sleep(700);
    await click(300, 211 - 8 * 2 + 34 + 8);
    await settled(ARTICLE, 'the four-page article');
    await page.locator('#screen').focus();
    const press = async (name, ms) => {
      await page.keyboard.down(name);
      await sleep(ms);
      await page.keyboard.up(name);
      return settled(ARTICLE, 'a still page');
    };
    const last = await press('End', 100);
    const pages = [await press('Home', 100)];
    for (let k = 1; k < 4; ++k) pages.push(await press('PageDown', 100));
    for (let k = 1; k < 4; ++k) expect(pages[k - 1].differs(pages[k], ARTICLE), `press ${k} turned no page (an earlier one went on)`);
    expect(!pages[3].differs(last, ARTICLE), 'three presses did not reach the last page');
    await press('Home', 100);
    expect(!last.differs(await press('PageDown', 1500), ARTICLE), 'held 1.5 s, Page Down did not repeat to the last page');
    expect(!pages[0].differs(await press('PageUp', 1500), ARTICLE), 'held 1.5 s, Page Up did not repeat to the first page');
  });

  await check('Ctrl+Alt+I shows the system information box in its place; a click closes it', async () => {
    const before = await parked();
    await page.keyboard.down('Control');
    await page.keyboard.down('Alt');
    await page.keyboard.down('KeyI');
    await sleep(150);
    await page.keyboard.up('KeyI');
    await page.keyboard.up('Alt');
    await page.keyboard.up('Control');
    await sleep(500);
    const withBox = await grab();
    await shot('sysinfo.png');
    // Three lines, the longest of 24 characters: 234 × 93 at (203, 193).
    const box = before.changedBox(withBox, { x: 0, y: 0, w: SCREEN_W, h: 453 });
    expect(box && box.x0 === 203 && box.y0 === 193 && box.x1 === 203 + 234 - 1 && box.y1 === 193 + 93 - 1,
      `box ${JSON.stringify(box)}`);
    await click(PARK.x, PARK.y);
    await sleep(400);
    const after = await parked();
    expect(!before.differs(after, { x: 0, y: 0, w: SCREEN_W, h: 453 }), 'the screen under the box was not restored');
  });

  // 3. Sound.
  await check('choosing Sound Blaster in the sound-device menu starts the stream', async () => {
    const before = (await state()).audio;
    await click(MUZYKA.x + 40, MUZYKA.y + 13);
    await sleep(500);
    await click(SOUND_BLASTER_MARK.x + 4, SOUND_BLASTER_MARK.y + 8);
    await sleep(300);
    await click(OK_BUTTON.x + 35, OK_BUTTON.y + 13);
    const audio = await until('samples pulled and played', async () => {
      const a = (await state()).audio;
      return a.pulled > before.pulled + 5000 && a.played > before.played + 2000 ? a : null;
    }, 15_000);
    expect(audio.context === 'worklet' || audio.context === 'script-processor', `audio: ${audio.context}`);
    expect(audio.moving > before.moving, 'only silence was pulled');
    expect(audio.sent > before.sent + 5000, `only ${audio.sent - before.sent} samples sent`);
    // The stream starts softly: no thump in its first 30 ms.
    expect(audio.startPeak < 0.1, `the first 30 ms reach ${audio.startPeak.toFixed(3)} of full scale`);
    const heard = await speakersPlay('after choosing the device');
    return `${audio.pulled} pulled, ${audio.played} played at ${audio.sampleRate} Hz (${audio.context}), start peak ${audio.startPeak.toFixed(3)}; ${heard}`;
  });

  await check('the sound device is kept across a reload without KONIEC', async () => {
    await page.reload();
    await until('graphics mode after the reload', async () => {
      const s = await state();
      return s.graphics && s.state === 'running';
    });
    const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('kalmir.cfg.')).map((k) => localStorage.getItem(k)));
    expect(stored.length === 1 && stored[0].startsWith('05'), `stored settings ${JSON.stringify(stored)}`);
    await until('music pulled at start-up', async () => (await state()).audio.pulled > 5000, 20_000);
  });

  await check('under the autoplay rule the sound waits for a gesture, says so, and starts at the first click', async () => {
    // A tab nobody has touched yet (a reload keeps the gesture the page had; closing the old
    // tab is a pagehide too). Until the click the test only listens to the page's console: a
    // script run in the page would count as a gesture.
    const fresh = await page.context().newPage();
    fresh.setDefaultTimeout(WAIT_MS);
    fresh.on('pageerror', (error) => problems.push(error.message));
    const sound = [];
    fresh.on('console', (message) => { if (message.text().startsWith('kalmir: ')) sound.push(message.text()); });
    const heard = async (pattern) => {
      try {
        return await until(`the sound control saying ${pattern}`, async () => sound.find((t) => pattern.test(t)), 15_000);
      } catch (e) {
        throw new Error(`${e.message}; it said: ${sound.join('; ')}`);
      }
    };
    await page.close();
    page = fresh;
    await page.goto(url);
    const blocked = await heard(/zablokowany.*\(suspended\)$/);
    // The start-up fades take about two seconds; the stored settings started the music, which
    // the page produces meanwhile into a suspended context. The first gesture comes 6 s after
    // the load, as a person reading the screen first would.
    await page.waitForTimeout(6000);
    expect(!sound.some((t) => /\(running\)$/.test(t)), `running without a gesture: ${sound.join('; ')}`);
    // A real input event: a click on the screen where it does nothing.
    await click(PARK.x, PARK.y);
    const resumed = await heard(/włączony \(running\)$/);
    const audio = await until('samples played', async () => {
      const a = (await state()).audio;
      return a.played > 2000 ? a : null;
    }, 10_000);
    expect(audio.state === 'running', `context ${audio.state}`);
    const button = page.locator('#sound');
    expect(await button.isVisible(), 'no sound control on the bar');
    const speakers = await speakersPlay('after the first gesture');
    return `${blocked.slice(8)} → ${resumed.slice(8)}; ${speakers}`;
  });

  await check('the music plays without a gap, idle and while paging', async () => {
    await sleep(1000);
    const start = (await state()).audio;
    await sleep(LISTEN_MS);
    const idle = (await state()).audio;
    await page.locator('#screen').focus();
    for (let end = Date.now() + LISTEN_MS, down = true; Date.now() < end; down = !down) {
      await key(down ? 'PageDown' : 'PageUp');
      await sleep(350);
    }
    const paged = (await state()).audio;
    // Played counts arrive twice a second.
    expect(idle.played - start.played > LISTEN_MS * 9, `only ${idle.played - start.played} samples played`);
    expect(idle.starved === start.starved, `${idle.starved - start.starved} starved render quanta while idle`);
    expect(paged.starved === idle.starved, `${paged.starved - idle.starved} starved render quanta while paging`);
    return `${paged.played - start.played} samples in ${2 * LISTEN_MS / 1000} s`;
  });

  await check('the sound control mutes and unmutes the page', async () => {
    const button = page.locator('#sound');
    await button.click();
    await until('the context suspended', async () => (await state()).audio.state === 'suspended');
    expect(/wyłączony/.test(await button.textContent()), `control says ${await button.textContent()}`);
    // Muted for a while: the page goes on producing, and the worklet's queue overflows.
    await sleep(1500);
    await button.click();
    await until('the context running', async () => (await state()).audio.state === 'running');
    expect(/włączony/.test(await button.textContent()), `control says ${await button.textContent()}`);
    return speakersPlay('after a mute and unmute');
  });

  // 4. The end and a new start.
  await check('KONIEC ends the reader with the report in the page', async () => {
    await click(KONIEC.x + 40, KONIEC.y + 13);
    await until('the end of the run', async () => (await state()).state === 'ended');
    await shot('report.png');
    const s = await state();
    expect(!s.graphics, 'still in graphics mode');
    const text = await page.locator('#console-text').textContent();
    expect(/\nDone\.\n$/.test(text), `report ${JSON.stringify(text)}`);
    expect(!/Exit:/.test(text), 'the orderly end reported an exit code');
    expect(await page.locator('#restart').isVisible(), 'no button to start again');
  });

  await check('the settings persist: a new start plays at once', async () => {
    const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('kalmir.cfg.')).map((k) => localStorage.getItem(k)));
    expect(stored.length === 1 && stored[0].startsWith('05'), `stored settings ${JSON.stringify(stored)}`);
    const before = (await state()).audio.pulled;
    await page.click('#restart');
    await until('graphics mode again', async () => (await state()).graphics);
    await until('music at start-up', async () => (await state()).audio.pulled > before + 5000, 20_000);
  });

  // 5. Files of one's own: the picker, then drag and drop.
  await check('an issue from the file picker restarts the reader; a broken one gets its report in Polish', async () => {
    const runs = (await state()).runs;
    const broken = Buffer.alloc(64, 0x41);
    await page.setInputFiles('#files', [{ name: 'kalmir#1.spp', mimeType: 'application/octet-stream', buffer: broken }]);
    await until('the end of the broken run', async () => {
      const s = await state();
      return s.runs > runs && s.state === 'ended';
    });
    const text = await page.locator('#console-text').textContent();
    expect(text.includes('\nExit: Zły format pliku.\nFile name: KALMIR#1.SPP\nDone.\n'), `report ${JSON.stringify(text)}`);
    expect((await state()).failure, 'not marked as a failure');
    const status = page.locator('#status');
    const statusText = await status.textContent();
    expect(/błąd: Exit: Zły format pliku\./.test(statusText), `status line ${JSON.stringify(statusText)}`);
    expect(await status.evaluate((s) => s.classList.contains('problem')), 'the status line is not marked as an error');
    await shot('fatal.png');
  });

  await check('issue files dropped on the page start the reader on them', async () => {
    const issueDir = path.join(siteDir, 'issue');
    const names = JSON.parse(fs.readFileSync(path.join(issueDir, 'manifest.json'), 'utf8')).files;
    const files = names.map((name) => ({ name: name.toLowerCase(), bytes: fs.readFileSync(path.join(issueDir, name)).toString('base64') }));
    const runs = (await state()).runs;
    await page.evaluate((list) => {
      const transfer = new DataTransfer();
      for (const file of list) {
        const bytes = Uint8Array.from(atob(file.bytes), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], file.name));
      }
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, files);
    await until('a new run in graphics mode', async () => {
      const s = await state();
      return s.runs > runs && s.graphics && s.state === 'running';
    });
    await until('buttons on the screen', async () => (await grab()).colours(KONIEC).size > 2);
    return names.join(', ');
  });

  // 6. A zipped issue: through the picker, by drop and by ?issue=; hostile zips refused.
  const issueDir = path.join(siteDir, 'issue');
  const demoNames = JSON.parse(fs.readFileSync(path.join(issueDir, 'manifest.json'), 'utf8')).files;
  // The issue two folders down in lower case, as on a CD copied from FAT disks.
  const zipped = zipOf(demoNames.map((name) => ({ name: 'mag/nr1/' + name.toLowerCase(), bytes: fs.readFileSync(path.join(issueDir, name)) })));
  const zippedName = 'zipped-issue-test.zip';
  fs.writeFileSync(path.join(siteDir, zippedName), zipped);
  // `reload`: the page itself is loaded again, so its count of runs starts from 0.
  async function expectRun(what, open, reload = false) {
    const runs = reload ? 0 : (await state()).runs;
    await open();
    await until(what, async () => {
      const s = await state();
      return s.runs > runs && s.graphics && s.state === 'running';
    });
    await until('buttons on the screen', async () => (await grab()).colours(KONIEC).size > 2);
  }
  await check('a zipped issue from the file picker starts the reader on it', async () => {
    await expectRun('a run from the zip', () => page.setInputFiles('#files', [{ name: 'issue.zip', mimeType: 'application/zip', buffer: zipped }]));
    expect((await state()).issue.label.includes('issue.zip'), 'not the zipped issue');
  });
  await check('a zipped issue dropped on the page starts the reader on it', async () => {
    await expectRun('a run from the dropped zip', () => page.evaluate((base64) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'dropped.zip'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, zipped.toString('base64')));
    expect((await state()).issue.label.includes('dropped.zip'), 'not the dropped zip');
  });
  await check('?issue= opens a zipped issue of the same site; a missing one gets a clear message', async () => {
    await expectRun('a run from ?issue=', () => page.goto(url + '?issue=' + zippedName), true);
    expect((await state()).issue.label.includes(zippedName), 'not the issue of the URL');
    await page.goto(url + '?issue=no-such-issue.zip');
    const status = await until('the message', async () => {
      const text = await page.locator('#status').textContent();
      return text.includes('HTTP 404') ? text : null;
    });
    expect((await state()).runs === 0, 'a run was started');
    await page.goto(url + '?issue=' + encodeURIComponent('http://other.invalid/issue.zip'));
    await until('the message for another site', async () => (await page.locator('#status').textContent()).includes('tej samej witryny'));
    expect((await state()).runs === 0, 'a run from another site was started');
    await expectRun('the demo folder through its file list', () => page.goto(url + '?issue=issue/'), true);
    return status;
  });
  await check('hostile and damaged zips are refused with one message and nothing runs', async () => {
    const spp = fs.readFileSync(path.join(issueDir, ARCHIVE));
    const cases = [
      ['up.zip', zipOf([{ name: '../KALMIR#1.SPP', bytes: spp }]), 'niebezpieczna nazwa'],
      ['absolute.zip', zipOf([{ name: '/KALMIR#1.SPP', bytes: spp }]), 'niebezpieczna nazwa'],
      ['link.zip', zipOf([{ name: 'KALMIR#1.SPP', bytes: spp }, { name: 'KALMIR#1.MUS', bytes: Buffer.from('/etc/passwd'), mode: 0o120777 }]), 'dowiązanie'],
      ['locked.zip', zipOf([{ name: 'KALMIR#1.SPP', bytes: spp, flags: 1 }]), 'zaszyfrowany'],
      ['cut.zip', zipped.subarray(0, zipped.length - 30), 'uszkodzone archiwum'],
      ['flipped.zip', flipped(zipped), 'uszkodzone archiwum'],
      ['bomb.zip', zipOf([{ name: 'KALMIR#1.SPP', bytes: spp }, { name: 'ZEROS', bytes: Buffer.alloc(65 * 1024 * 1024) }]), 'ponad 64 MB'],
      ['two.zip', zipOf([{ name: 'a/KALMIR#1.SPP', bytes: spp }, { name: 'b/kalmir#1.spp', bytes: spp }]), 'jest 2 numerów'],
      ['none.zip', zipOf([{ name: 'README', bytes: Buffer.from('x') }]), 'nie ma KALMIR#1.SPP'],
    ];
    const seen = [];
    for (const [name, bytes, message] of cases) {
      const runs = (await state()).runs;
      await page.setInputFiles('#files', [{ name, mimeType: 'application/zip', buffer: bytes }]);
      const text = await until(name, async () => {
        const t = await page.locator('#status').textContent();
        return t.startsWith(name + ':') ? t : null;
      });
      expect(text.includes(message), `${name}: ${text}`);
      expect((await state()).runs === runs, `${name} started a run`);
      seen.push(name);
    }
    return seen.join(', ');
  });
  await check('a collection of two issues lists them to choose, and the one chosen runs', async () => {
    const spp = fs.readFileSync(path.join(issueDir, ARCHIVE));
    const two = zipOf([{ name: 'nr1/KALMIR#1.SPP', bytes: spp }, { name: 'nr2/kalmir#1.spp', bytes: spp }]);
    await page.setInputFiles('#files', [{ name: 'two.zip', mimeType: 'application/zip', buffer: two }]);
    const offered = await until('the choices', async () => {
      const names = await page.locator('#choices button').allTextContents();
      return names.length === 2 ? names : null;
    });
    expect(offered.join(' ') === 'nr1 nr2', `offered: ${offered}`);
    await expectRun('a run of the chosen issue', () => page.locator('#choices button', { hasText: 'nr2' }).click());
    expect((await state()).issue.label.includes('two.zip/nr2'), `not the chosen issue: ${(await state()).issue.label}`);
    expect((await page.locator('#choices button').count()) === 0, 'the choices stayed');
    return offered.join(', ');
  });
  fs.rmSync(path.join(siteDir, zippedName), { force: true });

  await check('on a phone-sized page a tap on a section, then on an item, opens the article', async () => {
    // A touch screen (Chromium's touch emulation) on a page of a phone's size: a tap brings
    // the pointer's move and its press at once, and no move before.
    const phone = await page.context().newPage();
    phone.setDefaultTimeout(WAIT_MS);
    phone.on('pageerror', (error) => problems.push(error.message));
    const cdp = await page.context().newCDPSession(phone);
    try {
      await cdp.send('Emulation.setDeviceMetricsOverride', { width: 390, height: 780, deviceScaleFactor: 2, mobile: true });
      await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
      await phone.goto(url);
      const phoneState = () => phone.evaluate(() => window.kalmirPage);
      const phoneGrab = async () => new Screen(Buffer.from(await phone.evaluate(() => {
        const canvas = document.getElementById('screen');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let text = '';
        for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
        return btoa(text);
      }), 'base64'));
      await until('graphics mode on the phone', async () => {
        const s = await phoneState();
        return s.graphics && s.state === 'running';
      });
      await until('buttons on the phone', async () => (await phoneGrab()).colours(KONIEC).size > 2);
      const box = await phone.locator('#screen').boundingBox();
      expect(box.width < SCREEN_W, `the screen is ${box.width} wide on a phone`);
      const tap = async (x, y) => {
        const at = { x: box.x + (x + 0.5) * box.width / SCREEN_W, y: box.y + (y + 0.5) * box.height / SCREEN_H };
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [at] });
        await phone.waitForTimeout(90);
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      };
      await phone.waitForTimeout(2500);   // the start-up fades
      const before = await phoneGrab();
      await tap(sectionX, sectionY);
      await phone.waitForTimeout(700);
      const items = popup ? popup.items : 4;
      const top = 211 - 8 * items;
      expect(before.changedRows(await phoneGrab(), POPUP_X, POPUP_X + POPUP_W - 1, top, top + 20).length > 0, 'the tap opened no pop-up');
      await tap(300, top + 34 + 8);
      const shown = await until('the article after the tap', async () => {
        await phone.waitForTimeout(300);
        const now = await phoneGrab();
        // The title bar holds the item's caption (the cursor the tap moved is far below it).
        return now.differs(before, TITLE_BAR) && now.differs(before, ARTICLE) ? now : null;
      }, 10_000);
      expect(!before.differs(shown, { x: 6, y: MENU_BAR_Y, w: 30, h: 26 }), 'the section button stayed pressed');
      await phone.screenshot({ path: path.join(shotsDir, 'phone-article.png') });
      return `screen ${Math.round(box.width)} × ${Math.round(box.height)}`;
    } finally {
      await cdp.detach().catch(() => {});
      await phone.close();
    }
  });

  // 7. The page's focus, folders, and the page opened from the disk.
  await check('Tab and Shift+Tab leave the screen and come back to it with an outline; a refused drop gives the keys back', async () => {
    await page.goto(url);
    await until('graphics mode', async () => (await state()).graphics && (await state()).state === 'running');
    const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
    await page.locator('#screen').focus();
    await page.keyboard.press('Shift+Tab');
    const onBar = await page.evaluate(() => document.getElementById('bar').contains(document.activeElement));
    expect(onBar, `Shift+Tab went to ${await focused()}, not to the bar`);
    await page.keyboard.press('Tab');
    expect(await focused() === 'screen', `Tab went to ${await focused()}`);
    const outline = await page.locator('#screen').evaluate((c) => c.matches(':focus-visible') && getComputedStyle(c).outlineStyle);
    expect(outline === 'solid', `the focused screen shows outline ${outline}`);
    // A drop with no issue in it: the message, and the keys are the reader's again.
    await page.locator('#open').focus();
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array([1, 2, 3])], 'notes.txt'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    });
    await until('the refusal', async () => (await page.locator('#status').textContent()).includes('nie ma KALMIR#1.SPP'));
    expect(await focused() === 'screen', `after the refused drop the focus is on ${await focused()}`);
  });

  await check('a dropped folder opens as its files do; a folder without an issue says why', async () => {
    const names = JSON.parse(fs.readFileSync(path.join(issueDir, 'manifest.json'), 'utf8')).files;
    const files = names.map((name) => ({ name: name.toLowerCase(), bytes: fs.readFileSync(path.join(issueDir, name)).toString('base64') }));
    // A real folder of the browser's own file system (the one a page may make), handed to
    // the drop's folder path.
    const openFolder = (name, list) => page.evaluate(async ({ name, list }) => {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry(name, { recursive: true }).catch(() => {});
      const folder = await root.getDirectoryHandle(name, { create: true });
      for (const file of list) {
        const writable = await (await folder.getFileHandle(file.name, { create: true })).createWritable();
        await writable.write(Uint8Array.from(atob(file.bytes), (c) => c.charCodeAt(0)));
        await writable.close();
      }
      window.kalmirPage.openFolder(folder);
    }, { name, list });
    const runs = (await state()).runs;
    await openFolder('nr1', files);
    await until('a run from the folder', async () => {
      const s = await state();
      return s.runs > runs && s.graphics && s.state === 'running';
    });
    expect((await state()).issue.label.includes(ARCHIVE), `issue ${(await state()).issue.label}`);
    await openFolder('notatki', [{ name: 'notes.txt', bytes: Buffer.from('x').toString('base64') }]);
    const status = await until('the message for the folder', async () => {
      const t = await page.locator('#status').textContent();
      return t.startsWith('Folder notatki') ? t : null;
    });
    expect(status.includes('nie ma w nim ' + ARCHIVE), status);
    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      for (const name of ['nr1', 'notatki']) await root.removeEntry(name, { recursive: true }).catch(() => {});
    });
    return status;
  });

  await check('opened from the disk the page says it needs an HTTP server and gives the command', async () => {
    await page.goto(pathToFileURL(path.join(siteDir, 'index.html')).href);
    const text = await until('the message', async () => {
      const t = await page.locator('#status').textContent();
      return t.includes('serwer HTTP') ? t : null;
    });
    expect(text.includes('python3 -m http.server'), text);
    expect((await state()).runs === 0, 'a run was started');
    return text;
  });

  await check('without an AudioWorklet the script processor plays the stream', async () => {
    await page.goto(url + '?audio=script-processor');
    await until('graphics mode', async () => (await state()).graphics);
    await until('buttons on the screen', async () => (await grab()).colours(KONIEC).size > 2);
    // The stored settings start the music; the first click lets the browser play it.
    await click(PARK.x, PARK.y);
    const audio = await until('samples played', async () => {
      const a = (await state()).audio;
      return a.played > 2000 ? a : null;
    }, 15_000);
    expect(audio.context === 'script-processor', `audio: ${audio.context}`);
    expect(audio.moving > 0, 'only silence was pulled');
    const speakers = await speakersPlay('through the script processor');
    return `${audio.played} played at ${audio.sampleRate} Hz; ${speakers}`;
  });

  if (problems.length) report('no page errors', false, problems.join('; '));
}

main().then((code) => process.exit(code), (error) => {
  console.log(`FAIL ${error && error.stack ? error.stack : error}`);
  console.log(`${results.passed} passed, ${results.failed + 1} failed`);
  process.exit(1);
});
