// Zipped issues in the page: a small zip reader over the browser's own inflate
// (DecompressionStream 'deflate-raw'), so the page needs no library and the program no zlib.
// Members go to memory only. Like the native reader of archives (the same rule as
// storage/archive_names.h), it refuses the whole archive for a name reaching outside it ("..",
// absolute names), a name with control bytes or no file name, two files whose names differ only
// in ASCII case, a link, an encrypted entry, damage or more than 64 MB unpacked; each ZipError
// carries its `reason`. window.kalmirZip.issueFromZip gives the issue folder's files.
'use strict';

(function () {
  const MAX_BYTES = 64 * 1024 * 1024;      // packed, and again unpacked, as the native reader
  const MAX_ENTRIES = 20000;
  const ISSUE_NAME = 'KALMIR#1.SPP';
  const END_RECORD = 0x06054b50, CENTRAL = 0x02014b50, LOCAL = 0x04034b50;

  // `reason`: not-an-archive, damaged, no-end-record, absolute, climbs-out, control-bytes,
  // no-file-name, ambiguous, link, encrypted, too-large, too-many-entries, unsupported.
  class ZipError extends Error {
    constructor(message, reason) {
      super(message);
      this.reason = reason;
    }
  }

  const NAME_REASONS = {
    'absolute': 'ścieżka bezwzględna, poza folderem archiwum',
    'climbs-out': 'część „..” wychodzi poza folder archiwum',
    'control-bytes': 'znaki sterujące w nazwie',
    'no-file-name': 'część, która nie jest nazwą pliku',
  };

  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  // A name as the archive gave it, made canonical ({path}) or refused ({reason}).
  function memberPath(raw) {
    const text = raw.replace(/\\/g, '/');
    if (text.startsWith('/') || /^.:/.test(text)) return { reason: 'absolute' };
    const parts = [];
    for (const part of text.split('/')) {
      if (part === '' || part === '.') continue;
      if (part === '..') return { reason: 'climbs-out' };
      if (/[\u0000-\u001f\u007f]/.test(part)) return { reason: 'control-bytes' };
      // Names of dots and blanks only, or longer than a folder may hold, are no file names.
      if (/^[. ]+$/.test(part) || new TextEncoder().encode(part).length > 255) return { reason: 'no-file-name' };
      parts.push(part);
    }
    return parts.length ? { path: parts.join('/') } : { reason: 'no-file-name' };
  }

  function canonicalPath(raw) {
    return memberPath(raw).path ?? null;
  }

  // The name fit for the status line: control characters as \xHH, as the native reports show them.
  function shown(name) {
    return name.replace(/[\u0000-\u001f\u007f-\u009f]/g,
      (c) => '\\x' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
  }

  // A..Z for a..z and nothing else, as the reader compares names.
  function folded(path) {
    return path.replace(/[a-z]/g, (c) => c.toUpperCase());
  }

  async function inflate(packed, size, name) {
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    const reader = stream.getReader();
    const out = new Uint8Array(size);
    let at = 0;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        if (at + value.length > size) throw new ZipError('uszkodzone archiwum przy „' + shown(name) + '”', 'damaged');
        out.set(value, at);
        at += value.length;
      }
    } catch (e) {
      reader.cancel().catch(() => {});
      if (e instanceof ZipError) throw e;
      throw new ZipError('uszkodzone archiwum przy „' + shown(name) + '”', 'damaged');
    }
    if (at !== size) throw new ZipError('uszkodzone archiwum przy „' + shown(name) + '”', 'damaged');
    return out;
  }

  // Every regular file of the zip in `bytes`: a Map from its canonical path to its bytes.
  async function readZip(bytes) {
    if (bytes.length > MAX_BYTES) throw new ZipError('archiwum większe niż 64 MB', 'too-large');
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let end = -1;
    // The end record is valid only where its comment ends the file and its directory lies
    // before it (storage/archive_names.cpp has the same rule).
    for (let i = bytes.length - 22; i >= 0 && i >= bytes.length - 22 - 65535; --i) {
      if (view.getUint32(i, true) !== END_RECORD || i + 22 + view.getUint16(i + 20, true) !== bytes.length) continue;
      const start = view.getUint32(i + 16, true), size = view.getUint32(i + 12, true);
      if (start === 0xFFFFFFFF || size === 0xFFFFFFFF || start + size <= i) { end = i; break; }
    }
    if (end < 0) {
      if (bytes.length >= 4 && view.getUint32(0, true) === LOCAL) throw new ZipError('uszkodzone archiwum (brak katalogu na końcu)', 'no-end-record');
      throw new ZipError('to nie jest archiwum zip', 'not-an-archive');
    }
    const count = view.getUint16(end + 10, true);
    const directorySize = view.getUint32(end + 12, true);
    const directoryStart = view.getUint32(end + 16, true);
    if (count === 0xFFFF || directoryStart === 0xFFFFFFFF) throw new ZipError('archiwa ZIP64 nie są obsługiwane', 'unsupported');
    if (count > MAX_ENTRIES) throw new ZipError('ponad ' + MAX_ENTRIES + ' pozycji w archiwum', 'too-many-entries');
    if (directoryStart + directorySize > end) throw new ZipError('uszkodzone archiwum (katalog poza plikiem)', 'damaged');

    const files = new Map();
    const claimed = new Map();   // folded name → the name it came as
    let unpacked = 0;
    let at = directoryStart;
    for (let n = 0; n < count; ++n) {
      if (at + 46 > end || view.getUint32(at, true) !== CENTRAL) throw new ZipError('uszkodzone archiwum (katalog)', 'damaged');
      const madeBy = view.getUint16(at + 4, true);
      const flags = view.getUint16(at + 8, true);
      const method = view.getUint16(at + 10, true);
      const crc = view.getUint32(at + 16, true);
      const packedSize = view.getUint32(at + 20, true);
      const size = view.getUint32(at + 24, true);
      const nameLength = view.getUint16(at + 28, true);
      const extraLength = view.getUint16(at + 30, true);
      const commentLength = view.getUint16(at + 32, true);
      const external = view.getUint32(at + 38, true);
      const local = view.getUint32(at + 42, true);
      if (at + 46 + nameLength > end) throw new ZipError('uszkodzone archiwum (katalog)', 'damaged');
      const rawName = new TextDecoder((flags & 0x800) ? 'utf-8' : 'latin1').decode(bytes.subarray(at + 46, at + 46 + nameLength));
      at += 46 + nameLength + extraLength + commentLength;

      const named = memberPath(rawName);
      if (named.reason) throw new ZipError('niebezpieczna nazwa „' + shown(rawName) + '” (' + NAME_REASONS[named.reason] + ')', named.reason);
      const path = named.path;
      if ((flags & 1) || method === 99) throw new ZipError('zaszyfrowany plik „' + shown(path) + '” (hasła nie są obsługiwane)', 'encrypted');
      const unixMode = (madeBy >> 8) === 3 ? external >>> 16 : 0;
      if ((unixMode & 0xF000) === 0xA000) throw new ZipError('dowiązanie „' + shown(path) + '” (dowiązania nie są czytane)', 'link');
      if (rawName.endsWith('/') || rawName.endsWith('\\') || (unixMode & 0xF000) === 0x4000 || (external & 0x10)) continue;
      const earlier = claimed.get(folded(path));
      if (earlier !== undefined) {
        throw new ZipError('niejednoznaczne nazwy „' + shown(earlier) + '” i „' + shown(path) + '” (różnią się tylko wielkością liter)', 'ambiguous');
      }
      claimed.set(folded(path), path);
      if (size > MAX_BYTES - unpacked) throw new ZipError('ponad 64 MB po rozpakowaniu, przy „' + shown(path) + '”', 'too-large');
      unpacked += size;

      if (local + 30 > bytes.length || view.getUint32(local, true) !== LOCAL) throw new ZipError('uszkodzone archiwum przy „' + shown(path) + '”', 'damaged');
      const dataStart = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
      if (dataStart + packedSize > bytes.length) throw new ZipError('uszkodzone archiwum przy „' + shown(path) + '”', 'damaged');
      const packed = bytes.subarray(dataStart, dataStart + packedSize);
      let data;
      if (method === 0) {
        if (packedSize !== size) throw new ZipError('uszkodzone archiwum przy „' + shown(path) + '”', 'damaged');
        data = packed.slice();
      } else if (method === 8) {
        data = await inflate(packed, size, path);
      } else {
        throw new ZipError('metoda pakowania ' + method + ' przy „' + shown(path) + '” nie jest obsługiwana', 'unsupported');
      }
      if (crc32(data) !== crc) throw new ZipError('uszkodzone archiwum przy „' + shown(path) + '” (suma kontrolna)', 'damaged');
      files.set(path, data);
    }
    return files;
  }

  // The issue inside a zip: the files of the one folder that holds KALMIR#1.SPP (any ASCII
  // case, any depth), or of the folder `chosen` among several, as a Map from the name in
  // capitals to the bytes. Throws with a message for the page's status line when there is none,
  // or there are several and none is chosen (the error's `folders` lists them then).
  async function issueFromZip(bytes, chosen) {
    const files = await readZip(bytes);
    const folders = [];
    for (const path of files.keys()) {
      const slash = path.lastIndexOf('/');
      if (path.slice(slash + 1).toUpperCase() !== ISSUE_NAME) continue;
      const folder = slash < 0 ? '' : path.slice(0, slash);
      if (!folders.includes(folder)) folders.push(folder);
    }
    if (folders.length === 0) throw new ZipError('w archiwum nie ma ' + ISSUE_NAME, 'no-issue');
    if (folders.length > 1 && !folders.includes(chosen)) {
      const error = new ZipError('w archiwum jest ' + folders.length + ' numerów; wybierz jeden:', 'several-issues');
      error.folders = folders;
      throw error;
    }
    const folder = folders.length > 1 ? chosen : folders[0];
    const issue = new Map();
    for (const [path, data] of files) {
      const slash = path.lastIndexOf('/');
      if ((slash < 0 ? '' : path.slice(0, slash)) === folder) issue.set(path.slice(slash + 1).toUpperCase(), data);
    }
    return issue;
  }

  function looksLikeZip(bytes) {
    return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4B && (bytes[2] === 3 || bytes[2] === 5) && (bytes[3] === 4 || bytes[3] === 6);
  }

  window.kalmirZip = { readZip, issueFromZip, looksLikeZip, canonicalPath, memberPath, ZipError };
})();
