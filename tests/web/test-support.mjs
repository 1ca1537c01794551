// What the browser tests share: their checks and counts, a static server, a small zip writer for
// test archives, and finding Chromium.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';

// The checks of a test: each prints "ok" or "FAIL" with its detail; `results` counts them for
// the last line, "N passed, N failed".
export const results = { passed: 0, failed: 0 };
export function report(name, ok, detail) {
  if (ok) ++results.passed;
  else ++results.failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ` (${detail})` : ''}`);
}
export async function check(name, body) {
  try {
    const detail = await body();
    report(name, true, typeof detail === 'string' ? detail : '');
    return true;
  } catch (e) {
    report(name, false, e && e.message ? e.message : String(e));
    return false;
  }
}
export function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const MIME = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.json': 'application/json',
};

// A static server for the folder `root` on 127.0.0.1 and a port the system picks.
export function serve(root) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const file = path.join(root, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': MIME[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// A zip of `entries` ({name, bytes, method (8 deflate, default, or 0 stored), flags, mode}),
// written here so that the tests do not depend on the archiver they check.
export function zipOf(entries) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name, 'utf8');
    const method = e.method ?? 8;
    const packed = method === 0 ? e.bytes : zlib.deflateRawSync(e.bytes);
    const crc = zlib.crc32(e.bytes);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE((e.flags || 0) | 0x800, 6);
    local.writeUInt16LE(method, 8); local.writeUInt32LE(crc, 14); local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(e.bytes.length, 22); local.writeUInt16LE(name.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0); entry.writeUInt16LE((3 << 8) | 20, 4); entry.writeUInt16LE(20, 6);
    entry.writeUInt16LE((e.flags || 0) | 0x800, 8); entry.writeUInt16LE(method, 10); entry.writeUInt32LE(crc, 16);
    entry.writeUInt32LE(packed.length, 20); entry.writeUInt32LE(e.bytes.length, 24); entry.writeUInt16LE(name.length, 28);
    entry.writeUInt32LE(((e.mode || 0o100644) << 16) >>> 0, 38); entry.writeUInt32LE(offset, 42);
    locals.push(local, name, packed);
    central.push(entry, name);
    offset += 30 + name.length + packed.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(entries.length, 8); end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The Chromium to drive: KALMIR_CHROMIUM, or the first of the usual names on PATH.
export function findChromium() {
  if (process.env.KALMIR_CHROMIUM) return process.env.KALMIR_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'chrome']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  return null;
}

// The last line of a test, "N passed, N failed", and its exit status.
export function summary() {
  console.log(`${results.passed} passed, ${results.failed} failed`);
  return results.failed === 0 ? 0 : 1;
}

// A poller: `until(what, test, ms)` asks `test` every `stepMs` (waited with `sleep`, the page's
// own timer) until it gives something truthy and returns that; a page error met meanwhile, or
// the time limit, throws.
export function untilOn(sleep, problems, defaultMs, stepMs = 200) {
  return async function until(what, test, ms = defaultMs) {
    const end = Date.now() + ms;
    for (;;) {
      const result = await test();
      if (result) return result;
      if (problems.length) throw new Error(`page error while waiting for ${what}: ${problems[0]}`);
      if (Date.now() > end) throw new Error(`no ${what} within ${ms / 1000} s`);
      await sleep(stepMs);
    }
  };
}

// Headless Chromium's flags for this closed network (no background connections), the `extra`
// ones after them; as root, --no-sandbox too, since Chromium will not start as root without it.
export function chromiumArgs(...extra) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', ...extra];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

// Ends a server made by serve(), its kept-alive connections too.
export function stopServer(server) {
  server.close();
  server.closeAllConnections?.();
}

// Headless Chromium (playwright-core's `chromium`) in a fresh profile; close() ends it and
// removes the profile.
export async function launchHeadless(chromium, executablePath, options = {}) {
  const os = await import('node:os');
  const fs = await import('node:fs');
  const path = await import('node:path');
  const args = chromiumArgs();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmir-export-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath, headless: true, args, timeout: 30_000, ...options });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Runs an export test: skipped without the demo issue in `issueDir`, failed without Chromium;
// `body(executablePath)` gives the exit status; a thrown error fails the test.
export function runExportTest(issueDir, body) {
  const main = async () => {
    const fs = await import('node:fs');
    const path = await import('node:path');
    if (!fs.existsSync(path.join(issueDir, 'KALMIR#1.SPP'))) {
      console.log(`skipped: no demo issue in ${issueDir}`);
      return 0;
    }
    const executablePath = findChromium();
    if (!executablePath) {
      console.log('FAIL no Chromium on PATH');
      return 1;
    }
    return body(executablePath);
  };
  main().then((code) => process.exit(code), (e) => {
    console.log(`FAIL ${e && e.stack ? e.stack : e}`);
    process.exit(1);
  });
}
