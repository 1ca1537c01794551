// Zipped issues in the page: a small zip reader over the browser's own inflate
// (DecompressionStream 'deflate-raw'), so the page needs no library and the program no zlib.
// Members go to memory only. Like the native reader of archives, it refuses the whole archive
// for a name reaching outside it ("..", absolute names), a link, an encrypted entry, damage or
// more than 64 MB unpacked. window.kalmirZip.issueFromZip gives the issue folder's files.
'use strict';

(function () {
  const MAX_BYTES = 64 * 1024 * 1024;      // packed, and again unpacked, as the native reader
  const MAX_ENTRIES = 20000;
  const ISSUE_NAME = 'KALMIR#1.SPP';
  const END_RECORD = 0x06054b50, CENTRAL = 0x02014b50, LOCAL = 0x04034b50;

  class ZipError extends Error {}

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

  function canonicalPath(raw) {
    const text = raw.replace(/\\/g, '/');
    if (text.startsWith('/') || /^.:/.test(text)) return null;
    const parts = [];
    for (const part of text.split('/')) {
      if (part === '' || part === '.') continue;
      // "..", control bytes, names of dots and blanks only: nothing a folder may hold.
      if (part === '..' || /[\u0000-\u001f\u007f]/.test(part) || /^[. ]+$/.test(part)) return null;
      parts.push(part);
    }
    return parts.length ? parts.join('/') : null;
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
        if (at + value.length > size) throw new ZipError('uszkodzone archiwum przy „' + name + '”');
        out.set(value, at);
        at += value.length;
      }
    } catch (e) {
      reader.cancel().catch(() => {});
      if (e instanceof ZipError) throw e;
      throw new ZipError('uszkodzone archiwum przy „' + name + '”');
    }
    if (at !== size) throw new ZipError('uszkodzone archiwum przy „' + name + '”');
    return out;
  }

  // Every regular file of the zip in `bytes`: a Map from its canonical path to its bytes.
  async function readZip(bytes) {
    if (bytes.length > MAX_BYTES) throw new ZipError('archiwum większe niż 64 MB');
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let end = -1;
    for (let i = bytes.length - 22; i >= 0 && i >= bytes.length - 22 - 65535; --i) {
      if (view.getUint32(i, true) === END_RECORD) { end = i; break; }
    }
    if (end < 0) throw new ZipError(bytes.length >= 4 && view.getUint32(0, true) === LOCAL
      ? 'uszkodzone archiwum (brak katalogu na końcu)' : 'to nie jest archiwum zip');
    const count = view.getUint16(end + 10, true);
    const directorySize = view.getUint32(end + 12, true);
    const directoryStart = view.getUint32(end + 16, true);
    if (count === 0xFFFF || directoryStart === 0xFFFFFFFF) throw new ZipError('archiwa ZIP64 nie są obsługiwane');
    if (count > MAX_ENTRIES) throw new ZipError('ponad ' + MAX_ENTRIES + ' pozycji w archiwum');
    if (directoryStart + directorySize > end) throw new ZipError('uszkodzone archiwum (katalog poza plikiem)');

    const files = new Map();
    let unpacked = 0;
    let at = directoryStart;
    for (let n = 0; n < count; ++n) {
      if (at + 46 > end || view.getUint32(at, true) !== CENTRAL) throw new ZipError('uszkodzone archiwum (katalog)');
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
      if (at + 46 + nameLength > end) throw new ZipError('uszkodzone archiwum (katalog)');
      const rawName = new TextDecoder((flags & 0x800) ? 'utf-8' : 'latin1').decode(bytes.subarray(at + 46, at + 46 + nameLength));
      at += 46 + nameLength + extraLength + commentLength;

      const path = canonicalPath(rawName);
      if (path === null) throw new ZipError('niebezpieczna nazwa „' + rawName + '” (poza folderem archiwum)');
      if ((flags & 1) || method === 99) throw new ZipError('zaszyfrowany plik „' + path + '” (hasła nie są obsługiwane)');
      const unixMode = (madeBy >> 8) === 3 ? external >>> 16 : 0;
      if ((unixMode & 0xF000) === 0xA000) throw new ZipError('dowiązanie „' + path + '” (dowiązania nie są czytane)');
      if (rawName.endsWith('/') || rawName.endsWith('\\') || (unixMode & 0xF000) === 0x4000 || (external & 0x10)) continue;
      if (size > MAX_BYTES - unpacked) throw new ZipError('ponad 64 MB po rozpakowaniu, przy „' + path + '”');
      unpacked += size;

      if (local + 30 > bytes.length || view.getUint32(local, true) !== LOCAL) throw new ZipError('uszkodzone archiwum przy „' + path + '”');
      const dataStart = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
      if (dataStart + packedSize > bytes.length) throw new ZipError('uszkodzone archiwum przy „' + path + '”');
      const packed = bytes.subarray(dataStart, dataStart + packedSize);
      let data;
      if (method === 0) {
        if (packedSize !== size) throw new ZipError('uszkodzone archiwum przy „' + path + '”');
        data = packed.slice();
      } else if (method === 8) {
        data = await inflate(packed, size, path);
      } else {
        throw new ZipError('metoda pakowania ' + method + ' przy „' + path + '” nie jest obsługiwana');
      }
      if (crc32(data) !== crc) throw new ZipError('uszkodzone archiwum przy „' + path + '” (suma kontrolna)');
      if (!files.has(path)) files.set(path, data);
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
    if (folders.length === 0) throw new ZipError('w archiwum nie ma ' + ISSUE_NAME);
    if (folders.length > 1 && !folders.includes(chosen)) {
      const error = new ZipError('w archiwum jest ' + folders.length + ' numerów; wybierz jeden:');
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

  window.kalmirZip = { readZip, issueFromZip, looksLikeZip, canonicalPath, ZipError };
})();
