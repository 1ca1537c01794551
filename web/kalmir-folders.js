// What a drop on the page holds, folders included: a dropped folder opens as its files would
// (the files directly in it; an issue folder is flat). The browser's list of dropped files
// names a folder as a file that cannot be read, so the drop's items are asked what they are:
// as file-system handles where the browser has them, else as entries. Both must be asked for
// while the drop event runs; reading them may take longer.
'use strict';

window.kalmirFolders = (function () {
  // A folder with more than this many entries is not an issue folder: the rest is not read.
  const MOST_ENTRIES = 1000;

  // The files of a directory handle (FileSystemDirectoryHandle).
  async function filesOfHandle(directory) {
    const files = [];
    let seen = 0;
    for await (const handle of directory.values()) {
      if (++seen > MOST_ENTRIES) break;
      if (handle.kind === 'file') files.push(await handle.getFile());
    }
    return files;
  }

  // The files of a directory entry (FileSystemDirectoryEntry): readEntries gives a batch a call.
  async function filesOfEntry(directory) {
    const reader = directory.createReader();
    const entries = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length || entries.length >= MOST_ENTRIES) break;
      entries.push(...batch);
    }
    const files = [];
    for (const entry of entries.slice(0, MOST_ENTRIES)) {
      if (entry.isFile) files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
    }
    return files;
  }

  // Called inside the drop event: promises of what each dropped item is, or null when the
  // browser tells no more than its file list.
  function askItems(dataTransfer) {
    const items = Array.from((dataTransfer && dataTransfer.items) || []).filter((item) => item.kind === 'file');
    if (!items.length) return null;
    // The item's file too: a drop made by a script (or an old browser) has no handle or entry.
    if (typeof items[0].getAsFileSystemHandle === 'function') {
      return items.map((item) => {
        const file = item.getAsFile();
        return item.getAsFileSystemHandle().then((handle) => ({ handle, file }), () => ({ file }));
      });
    }
    if (typeof items[0].webkitGetAsEntry === 'function') {
      return items.map((item) => Promise.resolve({ entry: item.webkitGetAsEntry(), file: item.getAsFile() }));
    }
    return null;
  }

  // What the asked items hold: { files, folders (their names) }. A folder gives its files.
  async function contents(asked) {
    const files = [];
    const folders = [];
    for (const { handle, entry, file } of await Promise.all(asked)) {
      if (handle && handle.kind === 'directory') {
        folders.push(handle.name);
        files.push(...await filesOfHandle(handle));
      } else if (handle) {
        files.push(await handle.getFile());
      } else if (entry && entry.isDirectory) {
        folders.push(entry.name);
        files.push(...await filesOfEntry(entry));
      } else if (entry && entry.isFile) {
        files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
      } else if (file) {
        files.push(file);
      }
    }
    return { files, folders };
  }

  return { askItems, contents, filesOfHandle };
})();
