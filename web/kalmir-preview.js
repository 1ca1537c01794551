// spptool preview --web: the page's side of the live preview. spptool's server adds this script
// to the page; it listens to the server's events (Server-Sent Events) and, on every rebuild,
// puts the new issue files into the running reader's issue folder and asks the reader to take
// them in place (the same item at the same page); a failed build's message goes to the reader's
// error box instead. The page's state for the browser test: window.kalmirPage.preview.
(() => {
  'use strict';
  const ISSUE_DIR = '/issue';
  const ARCHIVE = 'KALMIR#1.SPP';
  const MUSIC = 'KALMIR#1.MUS';
  const ERROR_FILE = '/preview-error.txt';
  const RETRY_MS = 300;

  const state = { version: 0, applied: 0, musicVersion: 0, titleVersion: 0, error: '', reloads: 0 };
  let latest = null;
  let busy = false;

  function page() { return window.kalmirPage; }

  async function fetchBytes(name) {
    const response = await fetch('issue/' + encodeURIComponent(name), { cache: 'no-store' });
    if (!response.ok) throw new Error(name + ': ' + response.status);
    return new Uint8Array(await response.arrayBuffer());
  }

  // The newest event, once the reader runs; events that came meanwhile are folded into it.
  async function apply() {
    if (busy || !latest) return;
    const p = page();
    const module = p && p.currentModule && p.currentModule();
    if (!module || p.state !== 'running') {
      setTimeout(apply, RETRY_MS);
      return;
    }
    const event = latest;
    if (event.version <= state.applied) return;
    busy = true;
    try {
      if (event.error) {
        module.FS.writeFile(ERROR_FILE, new TextEncoder().encode(event.error));
        module._kalmir_preview_error();
        state.error = event.error;
      } else {
        const archive = await fetchBytes(ARCHIVE);
        module.FS.writeFile(ISSUE_DIR + '/' + ARCHIVE, archive);
        const musicChanged = event.musicVersion !== state.musicVersion;
        if (musicChanged) {
          try {
            module.FS.writeFile(ISSUE_DIR + '/' + MUSIC, await fetchBytes(MUSIC));
          } catch (e) {
            // An issue without a module: the reader stays silent.
          }
        }
        const titleChanged = event.titleVersion !== state.titleVersion;
        module._kalmir_preview_reload(musicChanged ? 1 : 0, titleChanged ? 1 : 0);
        state.musicVersion = event.musicVersion;
        state.titleVersion = event.titleVersion;
        state.error = '';
        ++state.reloads;
      }
      state.applied = event.version;
    } finally {
      busy = false;
    }
    if (latest.version > state.applied) apply();
  }

  function start() {
    const p = page();
    if (p) p.preview = state;
    const events = new EventSource('preview/events');
    events.addEventListener('issue', (message) => {
      const event = JSON.parse(message.data);
      state.version = event.version;
      // The first event is the build the page itself loaded.
      if (!state.applied) {
        state.applied = event.version;
        state.musicVersion = event.musicVersion;
        state.titleVersion = event.titleVersion;
        return;
      }
      latest = event;
      apply();
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
