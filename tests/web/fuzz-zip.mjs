// Fuzzes the page's zip reader (web/kalmir-zip.js) in Node, whose DecompressionStream is the
// same web API the browser gives it: mutated zips (from the seeds, and zips made here) must be
// read or refused with a ZipError, never with another exception, and within a time limit.
//   node tests/web/fuzz-zip.mjs SECONDS FINDINGS_DIR [SEED_DIR]
// Prints libFuzzer's "stat::number_of_executed_units:" line so scripts/fuzz counts the runs; a
// finding is kept as FINDINGS_DIR/crash-N.zip and the status is 1.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

import { zipOf } from './test-support.mjs';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [seconds = '10', findings = 'findings', seedDir] = process.argv.slice(2);
const ONE_INPUT_MS = 5000;

const context = vm.createContext({
  TextDecoder, TextEncoder, DataView, Uint8Array, Uint32Array, Map, Blob, DecompressionStream, Error, Promise,
});
context.window = context;
vm.runInContext(fs.readFileSync(path.join(here, '../../web/kalmir-zip.js'), 'utf8'), context);
const { issueFromZip, ZipError } = context.kalmirZip;

// A small zip made here: two stored and deflated members in a folder.

const seeds = [zipOf([
  { name: 'nr1/KALMIR#1.SPP', bytes: Buffer.from('SPP\x1aFiles'.repeat(40)), method: 8 },
  { name: 'nr1/kalmir#1.mus', bytes: Buffer.from('M.K.'.repeat(20)), method: 0 },
])];
if (seedDir && fs.existsSync(seedDir)) {
  for (const name of fs.readdirSync(seedDir)) if (/\.zip$/i.test(name)) seeds.push(fs.readFileSync(path.join(seedDir, name)));
}

let seed = 0x2545F491;
const random = (n) => {
  seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5;
  return ((seed >>> 0) % n);
};

function mutate(input) {
  const bytes = Buffer.from(input);
  const kind = random(4);
  const count = 1 + random(8);
  for (let i = 0; i < count && bytes.length; ++i) {
    const at = random(bytes.length);
    if (kind === 0) bytes[at] = random(256);
    else if (kind === 1) bytes[at] ^= 1 << random(8);
    else if (kind === 2) bytes.writeUInt8([0, 0xFF, 0x7F, 0x80][random(4)], at);
    else return bytes.subarray(0, at);   // cut short
  }
  return bytes;
}

fs.mkdirSync(findings, { recursive: true });
const end = Date.now() + Number(seconds) * 1000;
let runs = 0, found = 0;
while (Date.now() < end) {
  const input = mutate(seeds[random(seeds.length)]);
  ++runs;
  let timer;
  const outcome = await Promise.race([
    issueFromZip(new Uint8Array(input)).then(() => null, (e) => (e instanceof ZipError ? null : e)),
    new Promise((resolve) => { timer = setTimeout(() => resolve(new Error('no answer within ' + ONE_INPUT_MS + ' ms')), ONE_INPUT_MS); }),
  ]);
  clearTimeout(timer);
  if (outcome) {
    ++found;
    fs.writeFileSync(path.join(findings, `crash-${found}.zip`), input);
    console.log(`ERROR ${outcome && outcome.stack ? outcome.stack : outcome}`);
  }
}
console.log(`stat::number_of_executed_units: ${runs}`);
process.exit(found ? 1 : 0);
