// The browser test of the screen's text layer (web/kalmir-text-layer.js): with the keyboard
// alone (no mouse event at all) it opens the demo issue's first section, its third item and
// reads the article's pages from the accessibility tree; opens the system box with
// Ctrl+Alt+I and reads it; runs axe-core on the main screen, a pop-up, an article and a
// message box; opens every article of the demo issue and compares every page of the layer
// with the text files of `spptool export`; and checks that a still main screen changes
// nothing in the layer. Prints "N passed, N failed" last.
//
//   node text-layer-test.mjs SITE_DIR SPPTOOL ISSUE_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

import { check, chromiumArgs, expect, findChromium, report, results, serve, stopServer, summary, untilOn } from './test-support.mjs';

const require = createRequire(import.meta.url);

const TEST_DEADLINE_MS = 240_000;
const WAIT_MS = 20_000;
const PAGE_LINES = 17;

const siteDir = path.resolve(process.argv[2] || 'build/web');
const spptool = path.resolve(process.argv[3] || 'build/bin/spptool');
const issueDir = path.resolve(process.argv[4] || 'build/issue');


// The export of the demo issue: its issue.json and every text file, as `spptool export` writes them.
function exportIssue(work) {
  const out = path.join(work, 'site');
  const run = spawnSync(spptool, ['export', issueDir, '-o', out], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`spptool export failed: ${run.stderr}`);
  const issue = JSON.parse(fs.readFileSync(path.join(out, 'issue.json'), 'utf8'));
  const text = (file) => fs.readFileSync(path.join(out, file), 'utf8').replace(/\n$/, '').split('\n');
  return { issue, text };
}

// The page's lines against the export's lines of the same page. Where the export has no line
// (an article that is not filled up to whole pages there), the window shows a blank one.
function comparePage(shown, exported, page, what) {
  const expected = exported.slice((page - 1) * PAGE_LINES, page * PAGE_LINES);
  expect(shown.length === PAGE_LINES, `${what} page ${page}: ${shown.length} lines in the layer`);
  for (let i = 0; i < PAGE_LINES; ++i) {
    if (i < expected.length) {
      expect(shown[i] === expected[i], `${what} page ${page} line ${i + 1}: ${JSON.stringify(shown[i])} ≠ ${JSON.stringify(expected[i])}`);
    } else {
      expect(shown[i].trim() === '', `${what} page ${page} line ${i + 1}: ${JSON.stringify(shown[i])} past the text`);
    }
  }
}

const normal = (text) => text.replace(/\s+/g, ' ').trim();

// The paragraphs' texts of an ARIA snapshot (YAML lines "- paragraph: text").
function snapshotParagraphs(yaml) {
  const texts = [];
  for (const line of yaml.split('\n')) {
    const m = /^\s*- paragraph: (.*)$/.exec(line);
    if (!m) continue;
    let t = m[1];
    if (/^".*"$/.test(t)) t = JSON.parse(t);
    else if (/^'.*'$/.test(t)) t = t.slice(1, -1).replace(/''/g, "'");
    texts.push(normal(t));
  }
  return texts;
}

async function main() {
  if (!fs.existsSync(path.join(issueDir, 'KALMIR#1.SPP')) || !fs.existsSync(path.join(siteDir, 'kalmir.wasm'))) {
    console.log(`skipped: no demo issue in ${issueDir} or no web build in ${siteDir}`);
    return 0;
  }
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('FAIL no Chromium on PATH');
    console.log('0 passed, 1 failed');
    return 1;
  }
  const { chromium } = require('playwright-core');
  const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmir-text-layer-'));
  const exported = exportIssue(work);

  const server = await serve(siteDir);
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const args = chromiumArgs();
  let browser = null;
  const deadline = setTimeout(() => {
    console.log(`FAIL the text layer test did not finish within ${TEST_DEADLINE_MS / 1000} s`);
    console.log(`${results.passed} passed, ${results.failed + 1} failed`);
    process.exit(1);
  }, TEST_DEADLINE_MS);
  try {
    browser = await chromium.launch({ executablePath, headless: true, args, timeout: WAIT_MS });
    const page = await browser.newPage({ viewport: { width: 1024, height: 820 } });
    page.setDefaultTimeout(WAIT_MS);
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    // Every pointer or mouse event the page sees is counted: the keyboard must do it all.
    await page.addInitScript(() => {
      window.pointerEventsSeen = 0;
      for (const type of ['pointerdown', 'pointerup', 'pointermove', 'mousedown', 'mouseup', 'mousemove', 'click']) {
        // A button's click from Enter or Space is trusted too, but has no click count.
        window.addEventListener(type, (event) => { if (event.isTrusted && (type !== 'click' || event.detail > 0)) ++window.pointerEventsSeen; }, true);
      }
    });
    await page.goto(url);
    await runChecks(page, problems, exported, axeSource);
    if (problems.length) report('no page errors', false, problems.join('; '));
  } finally {
    clearTimeout(deadline);
    if (browser) await Promise.race([browser.close(), new Promise((resolve) => setTimeout(resolve, 10_000))]);
    stopServer(server);
    fs.rmSync(work, { recursive: true, force: true });
  }
  return summary();
}

async function runChecks(page, problems, exported, axeSource) {
  const sleep = (ms) => page.waitForTimeout(ms);
  const described = () => page.evaluate(() => window.kalmirTextLayer.description);
  const until = untilOn(sleep, problems, WAIT_MS, 100);
  // The start-up's fades over (the main loop answers only then): nothing presented for a while.
  async function untilStill() {
    let last = -1;
    await until('the main screen still', async () => {
      const presents = await page.evaluate(() => window.kalmirPage.presents);
      const still = presents === last;
      last = presents;
      if (!still) await sleep(400);
      return still;
    });
  }
  const untilDescribed = (what, test) => until(what, async () => {
    const d = await described();
    return d && test(d) ? d : null;
  });
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    return { role: e.getAttribute('role') || e.tagName.toLowerCase(), text: normal(e.textContent || ''), id: e.id };
    function normal(t) { return t.replace(/\s+/g, ' ').trim(); }
  });
  const layerLines = () => page.evaluate(() => Array.from(document.querySelectorAll('#tl-lines .tl-line'), (p) => p.textContent));
  async function axe(what) {
    await page.evaluate(axeSource);
    const result = await page.evaluate(async () => {
      const r = await window.axe.run(document);
      return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')}`);
    });
    expect(result.length === 0, `${what}: ${result.join('; ')}`);
  }
  async function press(key, times = 1) {
    for (let i = 0; i < times; ++i) {
      await page.keyboard.press(key);
      await sleep(60);
    }
  }
  const exportedLines = (item) => exported.text(item.text);
  // A key for the reader itself: held over a few of its frames, as a hand does (it polls).
  async function hold(key) {
    await page.keyboard.down(key);
    await sleep(150);
    await page.keyboard.up(key);
  }

  const started = await check('the layer describes the main screen once the reader runs', async () => {
    const d = await untilDescribed('the main screen described', (x) => x.sections.length > 0 && x.lines.some((l) => l.trim()));
    const sections = exported.issue.sections.map((s) => s.title);
    expect(JSON.stringify(d.sections.map((s) => s.label)) === JSON.stringify(sections), `sections ${d.sections.map((s) => s.label)}`);
    comparePage(await layerLines(), exported.text(exported.issue.introduction.text), 1, 'the introduction');
    await untilStill();
    return sections.join(', ');
  });
  if (!started) return;

  await check('the layer is visually hidden, not display: none; the bar\'s button shows it beside the screen', async () => {
    const look = await page.evaluate(() => {
      const layer = document.getElementById('text-layer');
      const style = getComputedStyle(layer);
      const box = layer.getBoundingClientRect();
      return { display: style.display, visibility: style.visibility, width: box.width, height: box.height };
    });
    expect(look.display !== 'none' && look.visibility !== 'hidden', `display ${look.display}, visibility ${look.visibility}`);
    expect(look.width <= 1 && look.height <= 1, `the layer takes ${look.width} × ${look.height} pixels`);
    // The bar's button (Shift+Tab from the screen) shows it beside the screen, in the browser's
    // font size; the screen keeps its 4:3 box. Pressed again, it hides the layer again.
    await page.locator('#screen').focus();
    await page.keyboard.press('Shift+Tab');
    const button = await page.evaluate(() => document.activeElement.id);
    expect(button === 'text-toggle', `Shift+Tab reached ${button}`);
    await page.keyboard.press('Enter');
    const open = await page.evaluate(() => {
      const layer = document.getElementById('text-layer').getBoundingClientRect();
      const screen = document.getElementById('screen').getBoundingClientRect();
      return {
        layer: [layer.left, layer.width, layer.height], screen: [screen.right, screen.width, screen.height],
        font: getComputedStyle(document.getElementById('text-layer')).fontSize,
        rootFont: getComputedStyle(document.documentElement).fontSize,
        pressed: document.getElementById('text-toggle').getAttribute('aria-pressed'),
      };
    });
    expect(open.layer[1] > 200 && open.layer[0] >= open.screen[0], `shown at ${open.layer} beside the screen ending at ${open.screen[0]}`);
    expect(Math.abs(open.screen[1] * 3 - open.screen[2] * 4) <= 4, `the screen ${open.screen[1]} × ${open.screen[2]}`);
    expect(open.font === open.rootFont && open.pressed === 'true', `font ${open.font} (the page's ${open.rootFont}), pressed ${open.pressed}`);
    await axe('the layer shown');
    await page.locator('#text-toggle').focus();
    await page.keyboard.press('Enter');
    const hidden = await page.evaluate(() => document.getElementById('text-layer').getBoundingClientRect().width);
    expect(hidden <= 1, `still ${hidden} pixels wide`);
  });

  await check('axe-core finds no violation on the main screen', () => axe('main screen'));

  // 1. The keyboard alone: the first section, its third item, two pages, the system box.
  const first = exported.issue.sections[0];
  const third = first.items[2];
  await check('Tab from the screen reaches the menu bar of sections', async () => {
    await page.locator('#screen').focus();
    await press('Tab');
    const f = await focused();
    expect(f.role === 'menuitem' && f.text === first.title, `focus on ${JSON.stringify(f)}`);
  });

  await check('Enter on a section opens its pop-up as a listbox with the focus in it', async () => {
    await press('Enter');
    const d = await untilDescribed('the pop-up', (x) => x.modal === 'popup');
    expect(d.popup.heading === first.heading, `heading ${d.popup.heading}`);
    const snapshot = await page.locator('#text-layer').ariaSnapshot();
    expect(snapshot.includes(`listbox "${first.heading}"`), snapshot);
    for (const item of first.items) expect(snapshot.includes(`option "${item.caption} ${item.detail}"`), `no option ${item.caption}`);
    await until('the focus in the listbox', async () => (await focused()).role === 'listbox');
    const pressed = await page.evaluate(() => document.querySelector('#tl-sections [aria-expanded="true"]')?.textContent);
    expect(pressed === first.title, `expanded section ${pressed}`);
  });

  await check('axe-core finds no violation with the pop-up open', () => axe('pop-up'));

  await check('Down arrows move the reader\'s own highlight to the third item', async () => {
    await press('ArrowDown', 3);
    await untilDescribed('item 3 highlighted by the reader', (x) => x.modal === 'popup' && x.popup.highlighted === 3);
    const selected = await page.evaluate(() => document.querySelector('#tl-popup [aria-selected="true"]')?.textContent);
    expect(normal(selected) === `${third.caption} ${third.detail}`, `selected ${selected}`);
  });

  const articleLines = exportedLines(third);
  await check('Enter opens the third item: its first page read from the accessibility tree', async () => {
    await press('Enter');
    const d = await untilDescribed('the article', (x) => x.modal === 'none' && x.title === third.caption && x.page === 1);
    expect(d.pages === third.pages.length, `${d.pages} pages`);
    const snapshot = await page.locator('#tl-article').ariaSnapshot();
    expect(snapshot.includes(`article "${third.caption}"`), snapshot.slice(0, 200));
    const read = snapshotParagraphs(snapshot);
    const want = [`Strona 1 z ${d.pages} (${d.counter})`, ...articleLines.slice(0, PAGE_LINES).map(normal).filter(Boolean)];
    expect(JSON.stringify(read) === JSON.stringify(want), `read ${JSON.stringify(read)}\nwant ${JSON.stringify(want)}`);
    const live = await page.evaluate(() => document.getElementById('tl-page').getAttribute('aria-live'));
    expect(live === 'polite', `aria-live ${live}`);
    return `${read.length - 1} lines`;
  });

  await check('axe-core finds no violation while the article is shown', () => axe('article'));

  await check('Page Down (the reader\'s key, from the layer) shows the second page, read from the tree', async () => {
    await hold('PageDown');
    const d = await untilDescribed('page 2', (x) => x.page === 2);
    const read = snapshotParagraphs(await page.locator('#tl-article').ariaSnapshot());
    const want = [`Strona 2 z ${d.pages} (${d.counter})`, ...articleLines.slice(PAGE_LINES, 2 * PAGE_LINES).map(normal).filter(Boolean)];
    expect(JSON.stringify(read) === JSON.stringify(want), `read ${JSON.stringify(read)}\nwant ${JSON.stringify(want)}`);
  });

  await check('INFO in the layer closes the article: the introduction again', async () => {
    const f = await focused();
    expect(f.role === 'menuitem', `focus back on ${JSON.stringify(f)}`);
    // From the menu bar: Tab to the buttons, on to INFO, the last of them.
    await press('Tab');
    const labels = (await described()).buttons.map((b) => b.label);
    await press('Tab', labels.indexOf('INFO'));
    expect((await focused()).text === 'INFO', `focus on ${(await focused()).text}`);
    await press('Enter');
    await untilDescribed('the introduction', (x) => x.title.trim() === '' && x.page === 1);
    comparePage(await layerLines(), exported.text(exported.issue.introduction.text), 1, 'the introduction');
  });

  await check('Ctrl+Alt+I opens the system box as an alertdialog whose lines are read', async () => {
    await page.keyboard.down('Control');
    await page.keyboard.down('Alt');
    await page.keyboard.down('KeyI');
    await sleep(150);
    await page.keyboard.up('KeyI');
    await page.keyboard.up('Alt');
    await page.keyboard.up('Control');
    const d = await untilDescribed('the message box', (x) => x.modal === 'box');
    const snapshot = await page.locator('#tl-modal').ariaSnapshot();
    expect(snapshot.includes('alertdialog "Informacja o systemie:"'), snapshot);
    const read = snapshotParagraphs(snapshot);
    expect(read[0] === 'Informacja o systemie:' && /^- wolna pamięć : +\d+KB$/.test(read[1]) && /^- wolne kolory : +\d+$/.test(read[2]),
      `lines ${JSON.stringify(read)}`);
    expect(JSON.stringify(d.box.lines.map(normal)) === JSON.stringify(read), `described ${JSON.stringify(d.box.lines)}`);
    await until('the focus on OK', async () => {
      const f = await focused();
      return f.role === 'button' && f.text === 'OK';
    });
    return read.join(' / ');
  });

  await check('axe-core finds no violation with the message box shown', () => axe('message box'));

  await check('Enter on OK closes the box as a click on it does', async () => {
    await press('Enter');
    await untilDescribed('the box closed', (x) => x.modal === 'none');
    await until('the focus back in the layer', async () => (await focused()).text === 'INFO');
  });

  await check('a pulsing pop-up sends the layer nothing; Escape closes it as a click beside its items', async () => {
    // Back to the menu bar (Shift+Tab over the buttons), its first section, the second one.
    for (let i = 0; i < 12 && (await focused()).role !== 'menuitem'; ++i) await press('Shift+Tab');
    await press('Home');
    await press('ArrowRight');
    await press('Enter');
    await untilDescribed('the second pop-up', (x) => x.modal === 'popup' && x.popup.heading === exported.issue.sections[1].heading);
    // The pop-up pulses its highlight every frame; the layer hears of nothing while it does.
    const before = await page.evaluate(() => window.kalmirTextLayer.updates);
    await sleep(1500);
    const during = (await page.evaluate(() => window.kalmirTextLayer.updates)) - before;
    expect(during === 0, `${during} descriptions while the pop-up only pulsed`);
    await press('Escape');
    const d = await untilDescribed('the pop-up closed', (x) => x.modal === 'none');
    expect(d.title.trim() === '', `an article was opened: ${d.title}`);
  });

  await check('MUZYKA opens the device menu as radios; Escape leaves it as Ooops does', async () => {
    await press('Tab');
    const labels = (await described()).buttons.map((b) => b.label);
    await press('Tab', labels.indexOf('MUZYKA'));
    await press('Enter');
    const d = await untilDescribed('the device menu', (x) => x.modal === 'devices');
    const checked = d.devices.choices.find((c) => c.checked);
    const snapshot = await page.locator('#tl-modal').ariaSnapshot();
    expect(snapshot.includes(`radio "${checked.label}" [checked]`), snapshot);
    expect((await focused()).role === 'radio', `focus on ${JSON.stringify(await focused())}`);
    // An arrow clicks the next mark: the reader moves its mark, the radio follows.
    await press('ArrowDown');
    const moved = await untilDescribed('the next device marked', (x) => x.modal === 'devices' && !x.devices.choices[0].checked);
    const now = moved.devices.choices.findIndex((c) => c.checked);
    expect(now === 1, `marked ${now}`);
    await until('the radio checked', async () => (await page.locator('#tl-modal').ariaSnapshot()).includes(`radio "${moved.devices.choices[1].label}" [checked]`));
    await press('Escape');
    await untilDescribed('the menu closed', (x) => x.modal === 'none');
    // "Ooops" kept the settings: opened again, the mark is where it was.
    await until('the focus back on MUZYKA', async () => (await focused()).text === 'MUZYKA');
    await press('Enter');
    const again = await untilDescribed('the device menu again', (x) => x.modal === 'devices');
    expect(again.devices.choices.find((c) => c.checked).label === checked.label, 'the choice was kept');
    await press('Escape');
    await untilDescribed('the menu closed again', (x) => x.modal === 'none');
    return `${d.devices.choices.length} devices, "${checked.label}" kept`;
  });

  // 2. Every page of every article against the export's text files.
  await check('the layer\'s lines equal spptool export\'s text files on every page of the demo issue', async () => {
    let pages = 0;
    const nextButton = (await described()).buttons.findIndex((b) => b.label === 'Następna strona');
    for (let s = 0; s < exported.issue.sections.length; ++s) {
      const section = exported.issue.sections[s];
      for (let k = 0; k < section.items.length; ++k) {
        const item = section.items[k];
        // The menu bar: Home, then right to the section; Enter; down to the item; Enter.
        await page.locator('#tl-sections [role="menuitem"]').first().focus();
        await press('ArrowRight', s);
        await press('Enter');
        await untilDescribed(`the pop-up of ${section.title}`, (x) => x.modal === 'popup' && x.popup.heading === section.heading);
        await press('ArrowDown', k + 1);
        await untilDescribed(`item ${k + 1} highlighted`, (x) => x.popup.highlighted === k + 1);
        await press('Enter');
        await untilDescribed(item.caption, (x) => x.modal === 'none' && x.title === item.caption && x.page === 1);
        const lines = exportedLines(item);
        for (let p = 1; p <= item.pages.length; ++p) {
          if (p > 1) {
            // The layer's own button: one click, one page.
            await page.locator(`#tl-buttons button >> nth=${nextButton}`).focus();
            await press('Enter');
            const d = await untilDescribed(`page ${p} of ${item.caption}`, (x) => x.page >= p);
            expect(d.page === p, `${item.caption}: the button went to page ${d.page} from ${p - 1}`);
          }
          comparePage(await layerLines(), lines, p, item.caption);
          ++pages;
        }
      }
    }
    return `${pages} pages`;
  });

  // The music chooser, on the demo issue given again with music files beside it: more than
  // the window shows, so the last one is brought into view by the window's own arrow.
  await check('the music chooser is a listbox of every file; the last one is scrolled to and chosen', async () => {
    const names = Array.from({ length: 20 }, (_, i) => `UTWOR${String(i + 1).padStart(2, '0')}.MOD`);
    const files = {};
    for (const name of ['KALMIR#1.SPP', 'KALMIR#1.MUS']) files[name] = fs.readFileSync(path.join(issueDir, name)).toString('base64');
    for (const name of names) files[name] = Buffer.from('M.K.').toString('base64');
    const runs = await page.evaluate(() => window.kalmirPage.runs);
    await page.evaluate((named) => {
      const bytes = {};
      for (const [name, text] of Object.entries(named)) bytes[name] = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
      return window.kalmirPage.openFiles(bytes);
    }, files);
    await until('the new run', async () => (await page.evaluate(() => window.kalmirPage.runs)) > runs);
    await untilDescribed('its main screen', (x) => x.sections.length > 0 && x.nowPlaying.label === 'brak');
    await untilStill();
    await page.locator('#screen').focus();
    await press('Tab');
    for (let i = 0; i < 12 && (await focused()).id !== 'tl-music'; ++i) await press('Tab');
    expect((await focused()).id === 'tl-music', `focus on ${JSON.stringify(await focused())}`);
    await press('Enter');
    const d = await untilDescribed('the chooser', (x) => x.modal === 'music');
    const labels = d.music.items.map((item) => item.label);
    expect(JSON.stringify(labels) === JSON.stringify(['brak', ...names]), `items ${labels}`);
    expect(d.music.canScrollDown && d.music.items[labels.length - 1].rect[2] === 0, 'the last file is already in view');
    await until('the focus in the list', async () => (await focused()).role === 'listbox');
    await press('End');
    await untilDescribed('the last file highlighted', (x) => x.modal === 'music' && x.music.selected === labels.length);
    await press('Enter');
    const after = await untilDescribed('the chooser closed', (x) => x.modal === 'none');
    expect(after.nowPlaying.label === names[names.length - 1], `now playing ${after.nowPlaying.label}`);
    return `${labels.length} items, "${after.nowPlaying.label}" chosen`;
  });

  // 3. The cost of waiting: a still main screen changes nothing in the layer.
  await check('a still main screen sends the layer nothing', async () => {
    await sleep(500);
    const before = await page.evaluate(() => {
      window.layerMutations = 0;
      new MutationObserver((list) => { window.layerMutations += list.length; })
        .observe(document.getElementById('text-layer'), { subtree: true, childList: true, attributes: true, characterData: true });
      return window.kalmirTextLayer.updates;
    });
    await sleep(3000);
    const after = await page.evaluate(() => ({ updates: window.kalmirTextLayer.updates, mutations: window.layerMutations }));
    expect(after.updates === before && after.mutations === 0, `${after.updates - before} descriptions, ${after.mutations} changes in 3 s`);
  });

  await check('no pointer or mouse event reached the page', async () => {
    const seen = await page.evaluate(() => window.pointerEventsSeen);
    expect(seen === 0, `${seen} pointer events`);
  });
}

main().then((code) => process.exit(code), (error) => {
  console.log(`FAIL ${error && error.stack ? error.stack : error}`);
  console.log(`${results.passed} passed, ${results.failed + 1} failed`);
  process.exit(1);
});
