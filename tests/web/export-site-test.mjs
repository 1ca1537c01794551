// The exported site in a browser, opened from the disk: axe-core finds no violation on the
// index, an article, the search page and the shelf; no text line is wider than its panel on
// any page of the demo issue and of an issue made with 80-column lines; the search folds
// Polish letters and case the same way in the index and the query, shows each hit in its line
// with the original letters, and "..." asks for the exact word. Prints "N passed, N failed".
//
//   node export-site-test.mjs SPPTOOL ISSUE_DIR ISSUE_SOURCES SAMPLE_DIR WORK_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

import { launchHeadless, report, runExportTest, summary } from './test-support.mjs';

const require = createRequire(import.meta.url);
const [spptool, issueDir, sourcesDir, sampleDir, workDir] = process.argv.slice(2).map((p) => path.resolve(p));


function run(args) {
  const r = spawnSync(spptool, args, { encoding: 'utf8' });
  return { ok: r.status === 0, text: (r.stderr || '') + (r.stdout || '') };
}

// The demo issue's sources with one more article of lines 80 glyphs long, in three fonts.
function wideIssue(dir) {
  fs.cpSync(sampleDir, path.join(dir, 'src'), { recursive: true });
  const src = path.join(dir, 'src');
  const lines = [
    'M'.repeat(80),
    '{f:2 c:1}' + 'W'.repeat(80),
    '{f:1 c:2}' + 'Ż'.repeat(80),
    '{f:0 c:7}' + '█'.repeat(40) + 'ŁĄ'.repeat(20),
  ];
  const mod = fs.readFileSync(path.join(src, 'articles', 'mod.txt'), 'utf8');
  fs.writeFileSync(path.join(src, 'articles', 'mod.txt'), mod.replace(/\n\n/, '\n\n' + lines.join('\n') + '\n'));
  const built = run(['build', path.join(src, 'issue.toml'), '-I', sourcesDir, '-o', path.join(dir, 'issue'), '--quiet']);
  return built.ok ? path.join(dir, 'issue') : (console.log(built.text), null);
}

async function axeViolations(page, url) {
  await page.goto(url);
  await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const result = await page.evaluate(async () => window.axe.run(document));
  return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')}`);
}

// Lines wider than their panel, on every page of the site in `dir`.
async function overflowingLines(page, dir) {
  const found = [];
  let panels = 0;
  for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.html') && n !== 'index.html')) {
    await page.goto(pathToFileURL(path.join(dir, name)).href);
    const result = await page.$$eval('.text', (list) => {
      const wide = [];
      for (const panel of list) {
        const box = panel.getBoundingClientRect();
        for (const line of panel.querySelectorAll('.l')) {
          const range = document.createRange();
          range.selectNodeContents(line);
          const r = range.getBoundingClientRect();
          if (r.width > 0 && (r.right > box.right + 0.5 || line.scrollWidth > line.clientWidth)) wide.push(line.textContent.slice(0, 30));
        }
      }
      return { panels: list.length, wide };
    });
    panels += result.panels;
    for (const w of result.wide) found.push(`${name}: ${w}`);
  }
  return { panels, found };
}

runExportTest(issueDir, async (executablePath) => {
  const work = path.join(workDir, 'export-site');
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const site = path.join(work, 'site');
  const shelf = path.join(work, 'shelf');
  const wide = wideIssue(work);
  report('an issue with 80-column lines is built', wide !== null);
  if (!wide) return 1;
  const wideSite = path.join(work, 'wide-site');
  for (const [args, what] of [[[issueDir, '-o', site], 'the demo site'], [[wide, '-o', wideSite], 'the 80-column site'],
    [[issueDir, wide, '-o', shelf], 'the shelf']]) {
    const r = run(['export', ...args]);
    report(`spptool export makes ${what}`, r.ok, r.ok ? '' : r.text.trim());
    if (!r.ok) return 1;
  }

  const { chromium } = require('playwright-core');
  const browser = await launchHeadless(chromium, executablePath, { viewport: { width: 1600, height: 1000 } });
  const { context } = browser;
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));

    // Every page of the demo site, then the shelf's pages.
    const everyPage = [];
    for (const name of fs.readdirSync(site).filter((n) => n.endsWith('.html')).sort()) {
      const v = await axeViolations(page, pathToFileURL(path.join(site, name)).href);
      for (const line of v) everyPage.push(`${name}: ${line}`);
    }
    report('axe-core finds no violation on any page of the demo site', everyPage.length === 0, everyPage.slice(0, 5).join('; '));
    for (const [name, file] of [['index', path.join(site, 'index.html')], ['article', path.join(site, 'moduly.html')],
      ['search', path.join(shelf, 'search.html')], ['shelf', path.join(shelf, 'index.html')],
      ['search with results', path.join(shelf, 'search.html') + '?q=d%C5%82ugo%C5%9B%C4%87']]) {
      const [base, query] = file.split('?');
      const url = pathToFileURL(base).href + (query ? `?${query}` : '');
      const violations = await axeViolations(page, url);
      report(`axe-core finds no violation on the ${name} page`, violations.length === 0, violations.join('; '));
    }

    for (const [dir, what] of [[site, 'the demo issue'], [wideSite, 'the issue of 80-column lines']]) {
      const { panels, found } = await overflowingLines(page, dir);
      report(`no line is wider than its panel in ${what}`, panels > 0 && found.length === 0, `${panels} panels; ${found.slice(0, 5).join('; ')}`);
    }
    await page.goto(pathToFileURL(path.join(wideSite, 'moduly.html')).href);
    const widest = await page.$eval('.text', (p) => p.getBoundingClientRect().width);
    const ch = await page.$eval('.text', (p) => {
      const probe = document.createElement('span');
      probe.textContent = 'M'.repeat(80);
      p.appendChild(probe);
      const w = probe.getBoundingClientRect().width;
      probe.remove();
      return w;
    });
    report('the panel holds 80 columns of its font', widest >= ch, `${widest} px for ${ch} px of 80 columns`);

    // The search over a crafted index: the page as exported, the documents our own.
    const docs = [
      { issue: 1, caption: 'A', href: 'a.html', text: 'pierwszy\nŻółw idzie powoli' },
      { issue: 1, caption: 'B', href: 'b.html', text: 'żółwie dwa' },
      { issue: 2, caption: 'C', href: 'c.html', text: 'zolw bez ogonkow' },
      { issue: 2, caption: 'D', href: 'd.html', text: 'nic tu nie ma\nDŁUGOŚĆ i pamięć' },
    ];
    const craft = path.join(work, 'crafted');
    fs.mkdirSync(craft);
    fs.copyFileSync(path.join(shelf, 'search.html'), path.join(craft, 'search.html'));
    fs.copyFileSync(path.join(shelf, 'style.css'), path.join(craft, 'style.css'));
    fs.writeFileSync(path.join(craft, 'search-index.js'), `window.kalmirSearchIndex = ${JSON.stringify({ schema: 1, documents: docs })};\n`);
    const searchUrl = pathToFileURL(path.join(craft, 'search.html')).href;
    const found = async (q) => {
      await page.goto(searchUrl + '?q=' + encodeURIComponent(q));
      return page.$$eval('#results li', (lis) => lis.map((li) => ({ href: li.querySelector('a').getAttribute('href'),
        mark: li.querySelector('mark').textContent, line: li.querySelector('.hit').textContent })));
    };
    const hrefs = (list) => list.map((r) => r.href).join(' ');
    const folded = await found('zolw');
    report('zolw finds żółw, Żółw, żółwie and zolw', hrefs(folded) === 'a.html b.html c.html', hrefs(folded));
    report('ZOLW finds the same', hrefs(await found('ZOLW')) === hrefs(folded));
    report('żółw finds the same', hrefs(await found('żółw')) === hrefs(folded));
    report('the hit is shown in its line with its own letters', folded[0].mark === 'Żółw' && folded[0].line === 'wiersz 2: Żółw idzie powoli',
      `${folded[0].mark} / ${folded[0].line}`);
    const exact = await found('"żółw"');
    report('"żółw" finds only the exact word', hrefs(exact) === 'a.html', hrefs(exact));
    const both = await found('dlugosc PAMIEC');
    report('every word must be found, each folded', hrefs(both) === 'd.html' && both[0].mark === 'DŁUGOŚĆ', `${hrefs(both)} ${both[0] && both[0].mark}`);
    report('no result for a word nowhere', (await found('zolw nicniema')).length === 0);

    await page.goto(searchUrl);
    await page.getByLabel('Szukane słowa').fill('ZÓŁW');
    await page.waitForSelector('#results li');
    report('the field is found by its label and searches as one types', hrefs(await page.$$eval('#results li a', (as) => as.map((a) => ({ href: a.getAttribute('href') })))) === hrefs(folded));
    report('no script errors', errors.length === 0, errors.join('; '));
  } finally {
    await browser.close();
  }
  return summary();
});
