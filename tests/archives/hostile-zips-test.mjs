// The shared table of hostile zips (hostile-zips.json) through both readers: the native one
// (libarchive inside kalmir-headless, given the zip as ISSUE) and the page's (web/kalmir-zip.js,
// in Node, whose DecompressionStream is the browser's web API). Each must give the table's
// verdict: accepted, or refused for the reason named.
//   node tests/archives/hostile-zips-test.mjs KALMIR_HEADLESS
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

import { zipOf } from '../web/test-support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const headless = process.argv[2] && path.resolve(process.argv[2]);
if (!headless) {
  console.error('usage: hostile-zips-test.mjs KALMIR_HEADLESS');
  process.exit(2);
}

const context = vm.createContext({
  TextDecoder, TextEncoder, DataView, Uint8Array, Uint32Array, Map, Blob, DecompressionStream, Error, Promise,
});
context.window = context;
vm.runInContext(fs.readFileSync(path.join(here, '../../web/kalmir-zip.js'), 'utf8'), context);
const { issueFromZip, ZipError } = context.kalmirZip;

// The native reader's one-line reports, by reason.
const nativeReasons = [
  ['damaged archive (a zip without its end record)', 'no-end-record'],
  ['not an archive', 'not-an-archive'],
  ['damaged archive', 'damaged'],
  ['(absolute', 'absolute'],
  ['part climbs out', 'climbs-out'],
  ['(control bytes', 'control-bytes'],
  ['(a part that is no file name', 'no-file-name'],
  ['ambiguous names', 'ambiguous'],
  ['link entry', 'link'],
  ['encrypted entry', 'encrypted'],
  ['MB unpacked', 'too-large'],
  ['entries', 'too-many-entries'],
];

function zipFor(c) {
  const entries = c.entries.map((e) => ({
    name: e.name, bytes: Buffer.from(e.text ?? 'SPP', 'utf8'), method: e.method, mode: e.mode, flags: e.flags,
  }));
  let bytes = zipOf(entries);
  if (c.flipLast) {
    const first = entries[0];
    const at = 30 + Buffer.byteLength(first.name) + first.bytes.length - 1;
    bytes[at] ^= 0xFF;
  }
  if (c.cut) bytes = bytes.subarray(0, bytes.length - c.cut);
  if (c.append) bytes = Buffer.concat([bytes, Buffer.from(c.append)]);
  return bytes;
}

async function webVerdict(bytes) {
  try {
    await issueFromZip(new Uint8Array(bytes));
    return 'accepted';
  } catch (e) {
    if (!(e instanceof ZipError)) return 'not a ZipError: ' + e;
    return e.reason;
  }
}

function nativeVerdict(file, work) {
  const env = { ...process.env, XDG_CONFIG_HOME: path.join(scratch, 'config') };
  const run = spawnSync(headless, ['--max-frames', '600', file], { cwd: work, env, encoding: 'latin1', timeout: 20000 });
  if (run.error || run.status === null) return 'did not run: ' + (run.error || run.signal);
  const text = (run.stdout || '') + (run.stderr || '');
  const report = text.split('\n').find((line) => line.includes(': cannot be read: '));
  if (report) {
    const why = report.slice(report.indexOf(': cannot be read: ') + 18);
    const found = nativeReasons.find(([words]) => why.includes(words));
    return found ? found[1] : 'unrecognised report: ' + why;
  }
  if (text.includes('issues inside')) return 'several-issues';
  if (/File name: .*:KALMIR#1\.SPP/.test(text) && text.includes('Brak pliku.')) return 'no-issue';
  // Any other end (the tiny members are no real issue) means the archive itself was taken.
  return 'accepted';
}

const table = JSON.parse(fs.readFileSync(path.join(here, 'hostile-zips.json'), 'utf8'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmir-hostile-zips-'));
let failures = 0;
for (const [n, c] of table.cases.entries()) {
  const bytes = zipFor(c);
  const file = path.join(scratch, `case-${n}.zip`);
  fs.writeFileSync(file, bytes);
  const work = fs.mkdtempSync(path.join(scratch, 'work-'));
  const web = await webVerdict(bytes);
  const native = nativeVerdict(file, work);
  const ok = web === c.expect && native === c.expect;
  if (!ok) ++failures;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${c.name}: expected ${c.expect}, native ${native}, web ${web}`);
  // Nothing is written by a refusal (the settings of an accepted issue go to its own file).
  if (c.expect !== 'accepted' && fs.readdirSync(work).length !== 0) {
    ++failures;
    console.log(`FAIL ${c.name}: the native run wrote ${fs.readdirSync(work).join(', ')}`);
  }
}
fs.rmSync(scratch, { recursive: true, force: true });
console.log(`${table.cases.length - failures} of ${table.cases.length} cases give the same verdict in both readers`);
process.exit(failures ? 1 : 0);
