// The shelf's search page in a browser: spptool export makes a shelf of two copies of the
// demo issue, which it exports once, and search.html, opened from the disk (no server), must
// find a word of a known article, typed into its box and given in ?q=. Prints "N passed, N
// failed".
//
//   node export-search-test.mjs SPPTOOL ISSUE_DIR WORK_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

import { launchHeadless, report, runExportTest, summary } from './test-support.mjs';

const require = createRequire(import.meta.url);
const [spptool, issueDir, workDir] = process.argv.slice(2).map((p) => path.resolve(p));
// A word of the demo issue's article on MOD modules (MODULY.SPP), in another case.
const WORD = 'trzydzieści';
const ARTICLE = 'moduly.html';



runExportTest(issueDir, async (executablePath) => {
  const shelf = path.join(workDir, 'export-shelf');
  fs.rmSync(shelf, { recursive: true, force: true });
  fs.mkdirSync(workDir, { recursive: true });
  const run = spawnSync(spptool, ['export', issueDir, issueDir, '-o', shelf], { encoding: 'utf8' });
  report('spptool export makes the shelf', run.status === 0, run.status === 0 ? '' : run.stderr.trim());
  if (run.status !== 0) return 1;

  const { chromium } = require('playwright-core');
  const browser = await launchHeadless(chromium, executablePath);
  const { context } = browser;
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const url = pathToFileURL(path.join(shelf, 'search.html')).href;
    const links = () => page.$$eval('#results a', (as) => as.map((a) => a.getAttribute('href')));

    await page.goto(url);
    await page.fill('#query', WORD.toUpperCase());
    await page.waitForSelector('#results li');
    const typed = await links();
    report('a typed word finds the article, the copy exported once',
      typed.includes('issue-001/' + ARTICLE) && typed.every((h) => h.startsWith('issue-001/')), typed.join(' '));
    report('the copy has no folder of its own', !fs.existsSync(path.join(shelf, 'issue-001-2')));

    await page.goto(url + '?q=' + encodeURIComponent(WORD + ' zzzniematakiegoslowa'));
    const none = await page.textContent('#status');
    report('every word must be found', (await links()).length === 0 && /0/.test(none), none);

    await page.goto(url + '?q=' + encodeURIComponent(WORD));
    const [first] = await links();
    await page.click('#results a');
    await page.waitForLoadState();
    const title = await page.textContent('h1');
    report('a result opens the article', page.url().endsWith(first) && title.length > 0, `${first}: ${title}`);

    // read.html of an export with the web reader, opened from the disk: it says what to do.
    const site = path.join(path.dirname(path.dirname(spptool)), 'web');
    if (fs.existsSync(path.join(site, 'kalmir.js'))) {
      const withReader = path.join(workDir, 'export-reader');
      fs.rmSync(withReader, { recursive: true, force: true });
      const made = spawnSync(spptool, ['export', issueDir, '-o', withReader, '--reader', site], { encoding: 'utf8' });
      report('spptool export --reader makes read.html', made.status === 0, made.status === 0 ? '' : made.stderr.trim());
      const read = fs.readdirSync(withReader, { recursive: true }).find((f) => path.basename(f) === 'read.html');
      if (read) {
        await page.goto(pathToFileURL(path.join(withReader, read)).href);
        const text = await page.textContent('body');
        report('read.html opened from the disk says it needs an HTTP server and gives the command',
          text.includes('serwer') && text.includes('python3 -m http.server'), text.trim());
      } else {
        report('read.html opened from the disk says it needs an HTTP server and gives the command', false, 'no read.html');
      }
    }
    report('no script errors', errors.length === 0, errors.join('; '));
  } finally {
    await browser.close();
  }
  return summary();
});
