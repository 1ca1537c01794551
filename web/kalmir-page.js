// The page around the reader: starts an instance of the program (kalmir.js) on an issue, gives
// it the host object its web backend talks to (Module.kalmirHost), and owns what lives longer
// than one run: the canvas, the console panel, the input listeners, the audio context and the
// stored settings. window.kalmirPage shows the page's state to the browser test.
'use strict';

(function () {
  const SCREEN_WIDTH = 640;
  const SCREEN_HEIGHT = 480;
  const AUDIO_RATE = 11025;
  // How far the produced audio runs ahead of the clock, and how low it may fall before the
  // reader is woken to top it up: the reader sleeps while the screen is still, so the lead
  // bridges a sleep and a late timer besides.
  const AUDIO_LEAD = Math.round(AUDIO_RATE * 0.5);
  const AUDIO_LOW = Math.round(AUDIO_RATE * 0.3);
  const ISSUE_DIR = '/issue';
  const ARCHIVE = 'KALMIR#1.SPP';
  const SETTINGS = 'KALMIR#1.CFG';
  const SETTINGS_KEY = 'kalmir.cfg.';
  // A run asked to end (a new issue is opened) gets this long before it is simply stopped.
  const CLOSE_GRACE_MS = 2000;

  // Event kinds as the backend reads them (platform/web/web.cpp).
  const EVENT_MOVE = 1, EVENT_BUTTONS = 2, EVENT_KEY = 3, EVENT_BLUR = 4, EVENT_CLOSE = 5;

  // KeyboardEvent.code to the set-1 make code. Grey keys give their keypad twins and right
  // Ctrl/Alt the left ones, as the backend contract wants (no E0h prefix).
  const SCAN_CODES = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
    Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F,
    KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
    KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A, BracketRight: 0x1B, Enter: 0x1C,
    ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22,
    KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28,
    Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E,
    KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35,
    ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39, CapsLock: 0x3A,
    F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42,
    F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47, Numpad8: 0x48,
    Numpad9: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B, Numpad5: 0x4C, Numpad6: 0x4D,
    NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
    NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57, F12: 0x58,
    NumpadEnter: 0x1C, ControlRight: 0x1D, NumpadDivide: 0x35, AltRight: 0x38,
    Home: 0x47, ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4B, ArrowRight: 0x4D, End: 0x4F,
    ArrowDown: 0x50, PageDown: 0x51, Insert: 0x52, Delete: 0x53,
  };
  // Keys whose browser default (scrolling, quick find, the menu bar) the page keeps to itself
  // while the reader has the screen. Function keys and Ctrl shortcuts stay the browser's.
  // Tab (with Shift or not) is left to the browser and never reaches the reader, which never
  // needed it: it moves the focus, to the screen's text (kalmir-text-layer.js) and the bar.
  const KEPT_KEYS = new Set([
    'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End',
    'Space', 'Backspace', 'Enter', 'NumpadEnter', 'Quote', 'Slash', 'AltLeft', 'AltRight',
  ]);
  const FOCUS_KEYS = new Set(['Tab']);

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  const image = context2d.createImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
  const soundButton = $('sound');
  const consolePanel = $('console');
  const consoleText = $('console-text');
  const restartButton = $('restart');
  const choicesList = $('choices');
  const statusLine = $('status');
  const textLayer = window.kalmirTextLayer;   // kalmir-text-layer.js

  const page = {
    state: 'idle',        // idle, loading, running, ended
    graphics: false,
    runs: 0,
    presents: 0,
    presentedRows: 0,     // rows handed over by the presents, in all
    report: '',
    failure: false,
    issue: null,          // { label, files: Map name → Uint8Array, key }
    // starved: render quanta of a playing stream that found the queue empty.
    // queued: samples waiting in the worklet at its last report.
    // speakers: what the looks at the samples reaching the speakers found (kalmir-speakers.js).
    // startPeak: the largest host sample of the first 30 ms of the last stream opened.
    audio: { pulled: 0, moving: 0, sent: 0, played: 0, starved: 0, queued: 0, context: 'none', state: 'none', sampleRate: 0, muted: false,
      startPeak: 0, speakers: window.kalmirSpeakers.stats() },
    // The first presents of a run (page clock, the reader's frame, rows): the fades' pace.
    presentLog: [],
    paints: 0,
    waits: 0,             // turns the reader has given the browser
    error: '',
  };
  const PRESENT_LOG_LENGTH = 600;
  const START_WATCH_SECONDS = 0.03;
  window.kalmirPage = page;

  let run = null;          // the current Run
  // The rows handed over since the canvas was last painted: only they are put on it.
  let dirtyFirst = SCREEN_HEIGHT;
  let dirtyEnd = 0;

  function setStatus(text, problem) {
    statusLine.textContent = text;
    statusLine.classList.toggle('problem', Boolean(problem));
  }

  // The keys go to the reader again (after the picker, a drop, a control of the bar).
  function focusReader() {
    if (page.graphics) canvas.focus({ preventScroll: true });
  }

  // Opened from the disk (file://) the page can load neither the program nor an issue: the
  // browser allows none of it. Says so, with the command that serves the folder.
  function servedFromDisk() {
    return location.protocol === 'file:';
  }
  function needsServer() {
    const name = location.pathname.split('/').pop() || 'index.html';
    setStatus('Ta strona działa tylko podana przez serwer HTTP, nie otwarta z dysku. W jej folderze uruchom: ' +
      'python3 -m http.server 8000, a potem otwórz http://127.0.0.1:8000/' + name, true);
  }

  // ---- display ----------------------------------------------------------------------------

  // The canvas is painted at the animation frame after a present, and only then: a still
  // screen asks the browser for no frames at all.
  let paintPending = false;
  function paint() {
    paintPending = false;
    if (dirtyFirst < dirtyEnd) {
      context2d.putImageData(image, 0, 0, 0, dirtyFirst, SCREEN_WIDTH, dirtyEnd - dirtyFirst);
      dirtyFirst = SCREEN_HEIGHT;
      dirtyEnd = 0;
      ++page.paints;
    }
  }
  function schedulePaint() {
    if (paintPending) return;
    paintPending = true;
    requestAnimationFrame(paint);
  }

  function setGraphics(on) {
    page.graphics = on;
    document.body.classList.toggle('graphics', on);
    // Entering the graphics mode wipes the text screen, as the mode switch did.
    if (on) {
      consoleText.textContent = '';
      canvas.focus({ preventScroll: true });
    }
  }

  function toScreen(event) {
    const rect = canvas.getBoundingClientRect();
    const x = Math.floor((event.clientX - rect.left) * SCREEN_WIDTH / Math.max(1, rect.width));
    const y = Math.floor((event.clientY - rect.top) * SCREEN_HEIGHT / Math.max(1, rect.height));
    return [Math.min(SCREEN_WIDTH - 1, Math.max(0, x)), Math.min(SCREEN_HEIGHT - 1, Math.max(0, y))];
  }

  // ---- audio ------------------------------------------------------------------------------

  // One audio context for the page (browsers allow only a few), made when the reader first
  // opens its sound. A browser may keep it suspended until the user clicks or presses a key
  // (autoplay rules): every such gesture resumes it while it is not running, and the sound
  // control on the bar says when sound is blocked. The control also mutes the page.
  const audio = {
    context: null,
    node: null,
    queue: null,          // the fallback's queue when there is no AudioWorklet
    starting: null,
    muted: false,
    pending: [],          // what came while the context was being made, played once it is

    start() {
      if (this.context || this.starting) return;
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass) {
        page.audio.context = 'unavailable';
        showSound();
        return;
      }
      let context;
      try {
        context = new AudioContextClass({ sampleRate: AUDIO_RATE });
      } catch (e) {
        context = new AudioContextClass();   // the stream is then held to the device's rate
      }
      context.onstatechange = () => showSound();
      this.starting = this.connect(context).then(() => {
        this.context = context;
        page.audio.context = this.node ? 'worklet' : 'script-processor';
        page.audio.sampleRate = context.sampleRate;
        const pending = this.pending;
        this.pending = [];
        for (const floats of pending) this.post(floats);
        this.resume();
      }).catch((e) => {
        page.audio.context = 'failed: ' + e;
      }).finally(() => {
        this.starting = null;
        showSound();
      });
    },

    // Asks the browser to play (it refuses without a gesture under autoplay rules).
    resume() {
      if (!this.context || this.muted || this.context.state === 'running' || this.context.state === 'closed') return;
      this.context.resume().catch(() => {}).finally(() => showSound());
    },

    setMuted(muted) {
      this.muted = muted;
      page.audio.muted = muted;
      if (!this.context) {
        showSound();
        return;
      }
      if (muted) this.context.suspend().catch(() => {}).finally(() => showSound());
      else this.resume();
    },

    state() {
      return this.context ? this.context.state : 'none';
    },

    // Samples at 11,025 Hz: while the context plays, its own clock (what it has taken), so the
    // queue neither runs dry nor grows when the sound device's clock is a little off the
    // page's; otherwise the page's clock, so the music keeps its pace before the first click.
    // Each takes over where the other stopped.
    clockAt: 0,
    contextBase: null,
    pageBase: 0,
    clock() {
      const context = this.context;
      if (context && context.state === 'running') {
        const taken = context.currentTime * AUDIO_RATE;
        if (this.contextBase === null) this.contextBase = this.clockAt - taken;
        this.clockAt = taken + this.contextBase;
      } else {
        const passed = performance.now() * AUDIO_RATE / 1000;
        if (this.contextBase !== null) {
          this.contextBase = null;
          this.pageBase = this.clockAt - passed;
        }
        this.clockAt = passed + this.pageBase;
      }
      return this.clockAt;
    },

    async connect(context) {
      // ?audio=script-processor takes the fallback on purpose (the browser test uses it).
      const forced = new URLSearchParams(location.search).get('audio') === 'script-processor';
      if (!forced && context.audioWorklet && window.AudioWorkletNode) {
        try {
          await context.audioWorklet.addModule('kalmir-audio.js');
          const node = new AudioWorkletNode(context, 'kalmir-audio', { numberOfInputs: 0, outputChannelCount: [1] });
          node.port.onmessage = (event) => {
            page.audio.played = event.data.played;
            page.audio.starved = event.data.starved;
            page.audio.queued = event.data.queued;
            this.lookAtSpeakers();
          };
          this.speakers = window.kalmirSpeakers.connect(context, node);
          this.node = node;
          return;
        } catch (e) {
          // Falls through to the script processor.
        }
      }
      const processor = context.createScriptProcessor(1024, 0, 1);
      this.queue = new SampleQueue(AUDIO_RATE / context.sampleRate, context.sampleRate);
      let sinceLook = 0;
      processor.onaudioprocess = (event) => {
        const out = event.outputBuffer.getChannelData(0);
        this.queue.fill(out);
        page.audio.played = this.queue.played;
        page.audio.starved = this.queue.starved;
        sinceLook += out.length;
        if (sinceLook >= context.sampleRate / 2) {
          sinceLook = 0;
          this.lookAtSpeakers();
        }
      };
      this.speakers = window.kalmirSpeakers.connect(context, processor);
      this.node = null;
      this.processor = processor;
    },

    // `samples`: the host's samples (floats), as the backend made them from the reader's.
    push(samples) {
      const floats = new Float32Array(samples);
      if (this.context) this.post(floats);
      else if (this.starting) this.pending.push(floats);
    },
    post(floats) {
      // Counted before the worklet takes the buffer (a transferred array has no length left).
      page.audio.sent += floats.length;
      if (this.node) this.node.port.postMessage(floats, [floats.buffer]);
      else if (this.queue) this.queue.push(floats);
    },

    // Twice a second while the context plays: what reached the speakers.
    speakers: null,
    lookAtSpeakers() {
      if (this.speakers && this.context && this.context.state === 'running') {
        window.kalmirSpeakers.look(this.speakers, page.audio.speakers);
      }
    },

    flush() {
      this.pending = [];
      if (this.node) this.node.port.postMessage('flush');
      else if (this.queue) this.queue.flush();
    },
  };

  // The sound control: what the page's sound is doing, in a word or three.
  function showSound() {
    const state = audio.state();
    page.audio.state = state;
    const blocked = !audio.muted && audio.context !== null && state === 'suspended';
    let text = 'Dźwięk: włączony';
    if (audio.muted) text = 'Dźwięk: wyłączony';
    else if (blocked) text = 'Dźwięk zablokowany przez przeglądarkę: kliknij';
    else if (page.audio.context === 'unavailable' || /^failed/.test(page.audio.context)) text = 'Dźwięk: niedostępny';
    // Each change also goes to the browser's console, where the browser test watches it
    // without touching the page (a script the test runs would count as a gesture).
    if (soundButton.textContent !== text || soundButton.dataset.state !== state) console.info(`kalmir: ${text} (${state})`);
    soundButton.dataset.state = state;
    soundButton.textContent = text;
    soundButton.classList.toggle('problem', blocked);
    soundButton.setAttribute('aria-pressed', audio.muted ? 'false' : 'true');
  }
  soundButton.addEventListener('click', () => {
    // A click here while blocked is the gesture that lets the sound start, not a mute.
    if (!audio.muted && audio.context && audio.state() === 'suspended') audio.resume();
    else audio.setMuted(!audio.muted);
    if (page.graphics) canvas.focus({ preventScroll: true });
  });
  showSound();

  // The script processor's queue: the same playing rule as the worklet (kalmir-audio.js),
  // its fade after a flush included.
  const FADE_SECONDS = 0.005;
  class SampleQueue {
    constructor(step, outputRate) {
      this.blocks = [];
      this.offset = 0;
      this.phase = 0;
      this.step = step;
      this.played = 0;
      this.starved = 0;
      this.playing = false;
      this.fadeLength = Math.max(1, Math.round(outputRate * FADE_SECONDS));
      this.fading = null;    // { blocks, offset, left }: the flushed stream, fading out
    }
    push(floats) {
      this.playing = true;
      this.blocks.push(floats);
      let queued = -this.offset;
      for (const block of this.blocks) queued += block.length;
      while (queued > AUDIO_RATE * 3 / 4 && this.blocks.length > 1) {
        queued -= this.blocks[0].length - this.offset;
        this.blocks.shift();
        this.offset = 0;
      }
    }
    flush() {
      if (!this.fading) this.fading = { blocks: this.blocks, offset: this.offset, left: this.fadeLength };
      this.blocks = [];
      this.offset = 0;
      this.playing = false;
    }
    // The next sample of `from` ({ blocks, offset }), held for its share of output samples;
    // undefined when it is empty.
    take(from) {
      const block = from.blocks[0];
      if (!block) return undefined;
      const value = block[from.offset];
      this.phase += this.step;
      while (this.phase >= 1 && from.blocks.length) {
        this.phase -= 1;
        ++this.played;
        if (++from.offset >= from.blocks[0].length) {
          from.blocks.shift();
          from.offset = 0;
        }
      }
      return value;
    }
    fill(out) {
      let dry = false;
      for (let i = 0; i < out.length; ++i) {
        if (this.fading) {
          const value = this.take(this.fading);
          out[i] = (value || 0) * this.fading.left / (this.fadeLength + 1);
          if (--this.fading.left === 0) {
            this.fading = null;
            this.phase = 0;
          }
          continue;
        }
        const value = this.take(this);
        if (value === undefined) {
          out[i] = 0;
          dry = true;
        } else {
          out[i] = value;
        }
      }
      if (dry && this.playing) ++this.starved;
    }
  }

  function userGesture() {
    audio.resume();
  }
  window.addEventListener('pointerdown', userGesture, true);
  window.addEventListener('keydown', userGesture, true);

  // ---- settings ---------------------------------------------------------------------------

  // FNV-1a over the archive: the settings belong to one issue, whatever its file is called.
  function issueKey(archive) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < archive.length; ++i) {
      hash ^= archive[i];
      hash = Math.imul(hash, 0x01000193) >>> 0;
    }
    return SETTINGS_KEY + archive.length.toString(16) + '.' + hash.toString(16).padStart(8, '0');
  }

  function loadSettings(key) {
    try {
      const text = localStorage.getItem(key);
      if (text === null || !/^([0-9a-f]{2})*$/.test(text)) return null;
      const bytes = new Uint8Array(text.length / 2);
      for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(text.substr(i * 2, 2), 16);
      return bytes;
    } catch (e) {
      return null;   // storage switched off: the settings simply do not persist
    }
  }

  function storeSettings(key, bytes) {
    try {
      localStorage.setItem(key, Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(''));
    } catch (e) {
      // Storage full or switched off: nothing to do.
    }
  }

  // ---- one run of the program -------------------------------------------------------------

  class Run {
    constructor(issue) {
      this.issue = issue;
      this.events = [];
      this.head = 0;
      this.stopped = false;
      this.finished = false;
      this.module = null;
      this.savedSettings = null;
      this.audioPosition = 0;
      this.audioOn = false;
      this.lastSample = 0;
      this.startLeft = 0;
      this.endWaiters = [];
      this.closeHooked = false;
      this.waking = null;    // ends the current wait early (input arrived)
      this.queued = 0;       // events queued and taken by the reader, counted (the text layer
      this.taken = 0;        // sends its next pointer event once the one before was taken)
    }

    // The backend's calls (platform/web/web.cpp).
    // Resolves after `ms`, or at once with true when input arrives (or the page is shown or
    // hidden) meanwhile.
    wait(ms) {
      if (this.stopped) return new Promise(() => {});   // never resumes: the run is over
      ++page.waits;
      textLayer.turn(this);
      return new Promise((resolve) => {
        if (ms <= 0) {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => { if (!this.stopped) resolve(false); };
          channel.port2.postMessage(0);
          return;
        }
        const timer = setTimeout(() => {
          this.waking = null;
          if (!this.stopped) resolve(false);
        }, ms);
        this.waking = () => {
          this.waking = null;
          clearTimeout(timer);
          if (!this.stopped) resolve(true);
        };
      });
    }
    wake() {
      if (this.waking) this.waking();
    }
    // The oldest event that arrived before `before` (page clock).
    nextEvent(heap, index, before) {
      if (this.head >= this.events.length) {
        this.events.length = 0;
        this.head = 0;
        return 0;
      }
      if (this.events[this.head][4] >= before) return 0;
      const event = this.events[this.head++];
      ++this.taken;
      heap[index] = event[1];
      heap[index + 1] = event[2];
      heap[index + 2] = event[3];
      return event[0];
    }
    // `pixels`: RGBA rows first..first + count − 1 of the screen, shown in the reader's `frame`.
    present(pixels, first, count, frame) {
      if (this.stopped) return;
      image.data.set(pixels, first * SCREEN_WIDTH * 4);
      dirtyFirst = Math.min(dirtyFirst, first);
      dirtyEnd = Math.max(dirtyEnd, first + count);
      ++page.presents;
      page.presentedRows += count;
      if (page.presentLog.length < PRESENT_LOG_LENGTH) page.presentLog.push([performance.now(), frame, count]);
      schedulePaint();
    }
    closeHandled(on) {
      this.closeHooked = on;
    }
    setGraphics(on) {
      if (!this.stopped) setGraphics(on);
    }
    consoleWrite(text) {
      if (this.stopped) return;
      consoleText.textContent += text;
      page.report += text;
      consolePanel.scrollTop = consolePanel.scrollHeight;
    }
    failureReport() {
      if (this.stopped) return;
      page.failure = true;
      consolePanel.classList.add('failure');
    }
    audioOpen() {
      if (!this.audioOn) {
        this.startLeft = Math.round(AUDIO_RATE * START_WATCH_SECONDS);
        page.audio.startPeak = 0;
      }
      this.audioOn = true;
      this.audioPosition = this.audioClock();
      audio.start();
      return true;
    }
    audioClose() {
      this.audioOn = false;
      audio.flush();
    }
    audioClock() {
      return audio.clock();
    }
    audioWanted(most) {
      if (!this.audioOn || this.stopped) return 0;
      const clock = this.audioClock();
      // Behind the clock (a long load, a hidden tab): the gap is skipped, not caught up.
      if (this.audioPosition < clock) this.audioPosition = clock;
      const wanted = Math.max(0, Math.min(most, Math.floor(clock + AUDIO_LEAD - this.audioPosition)));
      this.audioPosition += wanted;
      return wanted;
    }
    // Milliseconds until the produced stream runs low; -1 while none is open.
    audioDue() {
      if (!this.audioOn || this.stopped) return -1;
      return Math.max(0, (this.audioPosition - AUDIO_LOW - this.audioClock()) * 1000 / AUDIO_RATE);
    }
    audioPush(samples) {
      page.audio.pulled += samples.length;
      // How many samples differ from the one before: more than none means music, not silence.
      let moving = 0;
      for (let i = 0; i < samples.length; ++i) {
        if (samples[i] !== this.lastSample) ++moving;
        this.lastSample = samples[i];
      }
      page.audio.moving += moving;
      this.watchStart(samples);
      audio.push(samples);
    }
    // The first samples of a stream, where a thump would be.
    watchStart(samples) {
      const count = Math.min(this.startLeft, samples.length);
      for (let i = 0; i < count; ++i) page.audio.startPeak = Math.max(page.audio.startPeak, Math.abs(samples[i]));
      this.startLeft -= count;
    }
    ended() {
      this.finish();
    }

    // The page's side.
    queue(kind, a, b, c) {
      if (this.stopped || this.finished) return this.queued;
      this.events.push([kind, a | 0, b | 0, c | 0, performance.now()]);
      this.wake();
      return ++this.queued;
    }
    // The reader's screen as text (platform/web/page_calls.cpp), for the text layer.
    describeScreen(json) {
      if (!this.stopped) textLayer.describe(this, json);
    }
    settingsFile() {
      try {
        return this.module ? this.module.FS.readFile(ISSUE_DIR + '/' + SETTINGS) : null;
      } catch (e) {
        return null;   // not written yet
      }
    }
    // The page is going away: the reader writes its settings as at an orderly end (it is
    // waiting, so this runs between two of its turns), and they are stored.
    writeSettingsNow() {
      if (this.closeHooked && !this.finished && !this.stopped && this.module && this.module._kalmir_web_page_leaving) {
        try {
          this.module._kalmir_web_page_leaving();
        } catch (e) {
          // Nothing written: what was stored stays.
        }
      }
      this.saveSettings();
    }
    saveSettings() {
      const bytes = this.settingsFile();
      if (!bytes) return;
      const text = Array.from(bytes).join(',');
      if (text === this.savedSettings) return;
      this.savedSettings = text;
      storeSettings(this.issue.key, bytes);
    }
    finish() {
      if (this.finished) return;
      this.finished = true;
      textLayer.ended(this);
      this.saveSettings();
      this.audioOn = false;
      audio.flush();
      if (!this.stopped) {
        page.state = 'ended';
        setGraphics(false);
        restartButton.hidden = false;
        restartButton.focus({ preventScroll: true });
        if (page.failure) setStatus(this.issue.label + ': ' + failureReason(page.report), true);
        else setStatus(this.issue.label + ': zakończony');
      }
      for (const resolve of this.endWaiters) resolve();
    }
    stop() {
      this.saveSettings();
      this.stopped = true;
      textLayer.ended(this);
      this.audioOn = false;
      audio.flush();
      for (const resolve of this.endWaiters) resolve();
    }
    // The program died without its exit path (an abort, an exception nothing caught): say so
    // in the console, where the report would have been.
    crash(what) {
      if (this.stopped || this.finished) return;
      page.error = String(what);
      setGraphics(false);
      this.consoleWrite('\nProgram przerwany: ' + describeCrash(what) + '\n');
      this.failureReport();
      this.finish();
    }
    // Asks the reader to end as its close handler does; stops it if that takes too long.
    async close() {
      if (this.finished || this.stopped) return;
      const ended = new Promise((resolve) => this.endWaiters.push(resolve));
      this.queue(EVENT_CLOSE);
      const timeout = new Promise((resolve) => setTimeout(resolve, CLOSE_GRACE_MS));
      await Promise.race([ended, timeout]);
      if (!this.finished) this.stop();
    }
  }

  // The report's exit line ("Exit: Brak pliku.") and its file, or its last line.
  function failureReason(report) {
    const lines = report.split('\n').map((line) => line.trim()).filter(Boolean);
    const exit = lines.findIndex((line) => line.startsWith('Exit:'));
    if (exit < 0) return 'błąd: ' + (lines[lines.length - 1] || 'program przerwany');
    const file = lines[exit + 1] && lines[exit + 1].startsWith('File name:') ? ' (' + lines[exit + 1] + ')' : '';
    return 'błąd: ' + lines[exit] + file;
  }

  function describeCrash(what) {
    // An uncaught C++ exception reaches JavaScript as the address of its object.
    if (typeof what === 'number') return 'nieobsłużony wyjątek programu.';
    return String((what && what.message) || what);
  }

  // What escapes the program ends the run: a C++ exception (a number), a trap of the wasm
  // code, or any error raised in kalmir.js.
  function fromProgram(error, file) {
    return typeof error === 'number' || error instanceof WebAssembly.RuntimeError || /kalmir\.js$/.test(file || '');
  }
  window.addEventListener('error', (event) => {
    if (run && fromProgram(event.error, event.filename)) run.crash(event.error !== undefined ? event.error : event.message);
  });
  window.addEventListener('unhandledrejection', (event) => {
    if (run && fromProgram(event.reason)) run.crash(event.reason);
  });

  // Starts run after run: a second request waits for the first to be under way.
  let starting = Promise.resolve();
  function start(issue) {
    starting = starting.then(() => startNow(issue), () => startNow(issue));
    return starting;
  }

  async function startNow(issue) {
    if (servedFromDisk()) {
      needsServer();
      return;
    }
    if (run) {
      const previous = run;
      run = null;
      await previous.close();
    }
    const current = new Run(issue);
    run = current;
    page.state = 'loading';
    page.report = '';
    page.failure = false;
    page.presentLog = [];
    page.error = '';
    ++page.runs;
    consolePanel.classList.remove('failure');
    consoleText.textContent = '';
    restartButton.hidden = true;
    setGraphics(false);
    setStatus(issue.label);

    const stored = loadSettings(issue.key);
    try {
      await createKalmir({
        kalmirHost: current,
        preRun: [(module) => {
          current.module = module;
          const FS = module.FS;
          FS.mkdir(ISSUE_DIR);
          for (const [name, bytes] of issue.files) FS.writeFile(ISSUE_DIR + '/' + name, bytes);
          // A settings file chosen with the issue wins; otherwise the stored one, if any.
          if (!issue.files.has(SETTINGS) && stored) FS.writeFile(ISSUE_DIR + '/' + SETTINGS, stored);
          FS.chdir(ISSUE_DIR);
          // The reader writes its settings by renaming a new file into place: stored at once.
          const rename = FS.rename;
          FS.rename = (from, to) => {
            rename(from, to);
            if (to.split('/').pop().toUpperCase() === SETTINGS) current.saveSettings();
          };
        }],
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
        onAbort: (what) => current.crash(what),
      });
      if (run === current && !current.finished) page.state = 'running';
    } catch (e) {
      page.error = String(e);
      setStatus('Nie udało się uruchomić programu: ' + e, true);
      page.state = 'ended';
      restartButton.hidden = false;
    }
  }

  // Leaving the page (reload, closed tab, another address) is the window's close: the settings
  // are written then, as the orderly end writes them.
  window.addEventListener('pagehide', () => { if (run && !run.stopped) run.writeSettingsNow(); });
  // Shown or hidden: the reader looks again at once (it draws nothing while hidden).
  document.addEventListener('visibilitychange', () => { if (run) run.wake(); });

  // ---- issues -----------------------------------------------------------------------------

  function makeIssue(label, files) {
    return { label, files, key: issueKey(files.get(ARCHIVE)) };
  }

  async function loadDemo() {
    setStatus('Wczytywanie numeru demonstracyjnego…');
    let names = [];
    try {
      const response = await fetch('issue/manifest.json', { cache: 'no-cache' });
      if (response.ok) names = (await response.json()).files || [];
    } catch (e) {
      names = [];
    }
    if (!names.includes(ARCHIVE)) return null;
    const files = new Map();
    await Promise.all(names.map(async (name) => {
      const response = await fetch('issue/' + encodeURIComponent(name), { cache: 'no-cache' });
      if (!response.ok) throw new Error(name + ': ' + response.status);
      files.set(name.toUpperCase(), new Uint8Array(await response.arrayBuffer()));
    }));
    return makeIssue('Numer demonstracyjny', files);
  }

  async function startDemo() {
    if (servedFromDisk()) {
      needsServer();
      return;
    }
    try {
      const issue = await loadDemo();
      if (!issue) {
        page.state = 'idle';
        setStatus('Ta strona nie ma numeru demonstracyjnego: otwórz własny numer (KALMIR#1.SPP i KALMIR#1.MUS).', true);
        return;
      }
      page.issue = issue;
      await start(issue);
    } catch (e) {
      setStatus('Nie udało się wczytać numeru demonstracyjnego: ' + e.message, true);
    }
  }

  const WANTED = /^(KALMIR#1\.(SPP|MUS|CFG)|[^/\\]+\.(MOD|CMF|MID))$/;

  const OTHER_ARCHIVES = /\.(7Z|LZH|LHA|TAR|TGZ|GZ|BZ2|XZ|RAR|ARJ)$/;

  // The issues of a collection to choose from, as buttons beside the status line.
  function offerChoices(label, bytes, folders) {
    choicesList.replaceChildren();
    for (const folder of folders) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = folder || '.';
      button.addEventListener('click', () => {
        choicesList.replaceChildren();
        startZipped(label, bytes, folder);
      });
      choicesList.append(button);
    }
    choicesList.hidden = false;
  }

  // One zip file given: the issue folder inside it, or the one chosen (kalmir-zip.js).
  async function startZipped(label, bytes, chosen) {
    let files;
    choicesList.replaceChildren();
    choicesList.hidden = true;
    try {
      files = await window.kalmirZip.issueFromZip(bytes, chosen);
    } catch (e) {
      setStatus(label + ': ' + (e instanceof window.kalmirZip.ZipError ? e.message : 'nie da się rozpakować (' + e + ')'), true);
      if (e.folders) offerChoices(label, bytes, e.folders);
      return;
    }
    if (chosen !== undefined) label = label + '/' + chosen;
    for (const name of Array.from(files.keys())) if (!WANTED.test(name)) files.delete(name);
    const issue = makeIssue('Numer z archiwum ' + label, files);
    page.issue = issue;
    await start(issue);
  }

  // `folders`: the names of the dropped folders the files come from, for the messages.
  async function startOwn(fileList, folders = []) {
    try {
      await startOwnFiles(fileList, folders);
    } catch (e) {
      // A file that went away, or a folder the browser listed as a file.
      setStatus('Nie da się odczytać wybranych plików (' + (e.message || e) + ').', true);
    }
  }

  async function startOwnFiles(fileList, folders) {
    if (fileList.length === 1) {
      const name = fileList[0].name;
      const bytes = new Uint8Array(await fileList[0].arrayBuffer());
      if (window.kalmirZip.looksLikeZip(bytes) || /\.zip$/i.test(name)) return startZipped(name, bytes);
      if (OTHER_ARCHIVES.test(name.toUpperCase())) {
        setStatus(name + ': w przeglądarce numer można otworzyć tylko z archiwum zip.', true);
        return;
      }
    }
    const files = new Map();
    for (const file of fileList) {
      // DOS names are case-blind; the reader asks for them in capitals.
      const name = file.name.toUpperCase();
      if (WANTED.test(name)) files.set(name, new Uint8Array(await file.arrayBuffer()));
    }
    if (!files.has(ARCHIVE)) {
      if (folders.length) setStatus('Folder ' + folders.join(', ') + ': nie ma w nim ' + ARCHIVE + '.', true);
      else setStatus('Wśród wybranych plików nie ma ' + ARCHIVE + '.', true);
      return;
    }
    const names = Array.from(files.keys()).join(', ');
    const issue = makeIssue('Własny numer (' + names + ')', files);
    page.issue = issue;
    await start(issue);
  }

  // ---- input ------------------------------------------------------------------------------

  function formControl(target) {
    return target instanceof HTMLElement && target !== canvas && /^(BUTTON|INPUT|SELECT|TEXTAREA|A)$/.test(target.tagName);
  }

  function onKey(event) {
    if (!run || !page.graphics || FOCUS_KEYS.has(event.code)) return;
    // Keys in the text layer are its own but for those it leaves to the reader.
    if (textLayer.contains(event.target) ? textLayer.ownsKey(event) : formControl(event.target)) return;
    const make = SCAN_CODES[event.code];
    if (make === undefined) return;
    if (KEPT_KEYS.has(event.code)) event.preventDefault();
    if (event.repeat) return;   // the key table needs one press; the keyboard's repeat adds nothing
    run.queue(EVENT_KEY, make, event.type === 'keydown' ? 1 : 0);
  }
  window.addEventListener('keydown', onKey);
  window.addEventListener('keyup', onKey);
  window.addEventListener('blur', () => { if (run) run.queue(EVENT_BLUR); });

  function onPointer(event) {
    if (!run || !page.graphics) return;
    const [x, y] = toScreen(event);
    run.queue(EVENT_MOVE, x, y);
    // The same bits as the reader's: 1 left, 2 right, 4 middle. A touch's or a pen's press is
    // shown to the reader a frame after its move (platform/host/touch_buttons.h).
    run.queue(EVENT_BUTTONS, event.buttons & 7, event.pointerType === 'touch' || event.pointerType === 'pen' ? 1 : 0);
    if (event.type === 'pointerdown') {
      canvas.focus({ preventScroll: true });
      canvas.setPointerCapture(event.pointerId);
      event.preventDefault();
    }
  }
  canvas.addEventListener('pointermove', onPointer);
  canvas.addEventListener('pointerdown', onPointer);
  canvas.addEventListener('pointerup', onPointer);
  canvas.addEventListener('pointercancel', onPointer);
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  // ---- controls ---------------------------------------------------------------------------

  $('open').addEventListener('click', () => $('files').click());
  $('files').addEventListener('change', (event) => {
    const list = Array.from(event.target.files);
    event.target.value = '';
    focusReader();
    if (list.length) startOwn(list).finally(focusReader);
  });
  $('files').addEventListener('cancel', focusReader);
  $('demo').addEventListener('click', () => startDemo());
  restartButton.addEventListener('click', () => { if (page.issue) start(page.issue); });
  $('fullscreen').addEventListener('click', () => {
    const monitor = $('monitor');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (monitor.requestFullscreen) monitor.requestFullscreen().catch(() => {});
    // The keys belong to the reader again, not to this button.
    if (page.graphics) canvas.focus({ preventScroll: true });
  });

  const dropLayer = $('drop');
  let dragDepth = 0;
  window.addEventListener('dragenter', (event) => {
    if (!event.dataTransfer || !Array.from(event.dataTransfer.types).includes('Files')) return;
    ++dragDepth;
    dropLayer.hidden = false;
  });
  window.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) {
      dragDepth = 0;
      dropLayer.hidden = true;
    }
  });
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    dropLayer.hidden = true;
    // Asked now: the drop's items can be read only while the event runs.
    const asked = window.kalmirFolders.askItems(event.dataTransfer);
    const list = Array.from((event.dataTransfer && event.dataTransfer.files) || []);
    if (asked) startDropped(asked).finally(focusReader);
    else if (list.length) startOwn(list).finally(focusReader);
  });

  // Dropped items, folders among them: a folder's files open as if they had been dropped.
  async function startDropped(asked) {
    let dropped;
    try {
      dropped = await window.kalmirFolders.contents(asked);
    } catch (e) {
      setStatus('Nie da się odczytać upuszczonych plików (' + (e.message || e) + ').', true);
      return;
    }
    if (dropped.folders.length && !dropped.files.length) {
      setStatus('Folder ' + dropped.folders.join(', ') + ': nie ma w nim plików.', true);
      return;
    }
    if (dropped.files.length) await startOwn(dropped.files, dropped.folders);
  }

  // ?issue=URL: an issue of the same site, a zip file or a folder whose manifest.json lists its
  // files ({ "files": [...] }, names relative to the folder), as the demo issue's does.
  async function startFromUrl(text) {
    let url;
    try {
      url = new URL(text, location.href);
    } catch (e) {
      url = null;
    }
    if (!url || url.origin !== location.origin) {
      setStatus('Numer można otworzyć tylko z tej samej witryny: ' + text, true);
      return;
    }
    setStatus('Pobieranie numeru ' + text + '…');
    const fetched = async (address) => {
      let response;
      try {
        response = await fetch(address, { cache: 'no-cache' });
      } catch (e) {
        throw new Error('Nie udało się pobrać ' + address + ' (' + e.message + ').');
      }
      if (!response.ok) throw new Error('Nie udało się pobrać ' + address + ' (HTTP ' + response.status + ').');
      return new Uint8Array(await response.arrayBuffer());
    };
    try {
      if (!url.pathname.endsWith('/')) return await startZipped(text, await fetched(url.href));
      const manifest = JSON.parse(new TextDecoder().decode(await fetched(new URL('manifest.json', url).href)));
      const names = Array.isArray(manifest.files) ? manifest.files.filter((n) => typeof n === 'string') : [];
      const files = [];
      for (const name of names) {
        if (window.kalmirZip.canonicalPath(name) !== name || name.includes('/')) continue;
        files.push(new File([await fetched(new URL(encodeURIComponent(name), url).href)], name));
      }
      await startOwn(files);
    } catch (e) {
      setStatus(e.message, true);
    }
  }

  // For the browser test and the curious: start on files given as { name: Uint8Array }.
  page.openFiles = (named) => startOwn(Object.entries(named).map(([name, bytes]) => new File([bytes], name)));

  // For the browser test: a folder (a directory handle) as if it had been dropped.
  page.openFolder = (handle) => startDropped([Promise.resolve({ handle })]).finally(focusReader);

  const wantedIssue = new URLSearchParams(location.search).get('issue');
  if (servedFromDisk()) needsServer();
  else if (wantedIssue) startFromUrl(wantedIssue);
  else startDemo();
})();
