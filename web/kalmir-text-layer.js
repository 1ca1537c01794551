// The reader's screen as text, beside the canvas: what the reader says it shows (its screen
// description, handed over by the web backend when it changes) as ARIA controls that a screen
// reader reads and a keyboard works. The layer never draws into the canvas and never reads
// it: a control is operated by sending the reader the pointer moves and clicks a mouse would,
// through the page's event queue, each one taken by the reader a turn after the one before,
// so the reader's own rules (a click counts after a release, the row under the pointer) hold.
// Visually hidden, not display: none; "?text=1" or the bar's button shows it beside the screen.
'use strict';

(function () {
  // Event kinds as the backend reads them (platform/web/web.cpp).
  const EVENT_MOVE = 1, EVENT_BUTTONS = 2;
  const LEFT_BUTTON = 1;
  // The keys the layer uses itself when it has the focus; every other key goes to the reader.
  const LAYER_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'Enter',
    'NumpadEnter', 'Space', 'Escape', 'Tab']);

  const root = document.getElementById('text-layer');
  const toggle = document.getElementById('text-toggle');
  const mainView = document.getElementById('tl-main');
  const menubar = document.getElementById('tl-sections');
  const buttonGroup = document.getElementById('tl-buttons');
  const titleNode = document.getElementById('tl-title');
  const counterNode = document.getElementById('tl-counter');
  const linesNode = document.getElementById('tl-lines');
  const musicButton = document.getElementById('tl-music');
  const modalNode = document.getElementById('tl-modal');

  // The state shown to the browser test and the curious.
  const layer = {
    run: null,
    description: null,   // the last description, parsed
    updates: 0,          // descriptions taken (each one a change of the reader's state)
    clicks: 0,           // pointer clicks sent
  };
  window.kalmirTextLayer = layer;

  // ---- showing the layer ----------------------------------------------------------------

  function setShown(shown) {
    document.body.classList.toggle('text-shown', shown);
    toggle.setAttribute('aria-pressed', shown ? 'true' : 'false');
  }
  toggle.addEventListener('click', () => setShown(!document.body.classList.contains('text-shown')));
  setShown(new URLSearchParams(location.search).get('text') === '1');

  // ---- pointer actions --------------------------------------------------------------------

  // One event at a time: each is queued once the reader has taken the one before and given the
  // page two turns since (it has run at least one whole pass with that state).
  let chain = Promise.resolve();
  let pending = null;   // { run, ticket, turns, resolve }

  function send(run, kind, a, b) {
    return new Promise((resolve) => {
      if (run.stopped || run.finished) {
        resolve();
        return;
      }
      pending = { run, ticket: run.queue(kind, a, b), turns: 0, resolve };
    });
  }

  // Called by the run at the start of every turn it gives the page.
  layer.turn = (run) => {
    const p = pending;
    if (!p || p.run !== run || run.taken < p.ticket) return;
    if (++p.turns < 2) {
      // A still screen lets the reader sleep through its next turn; the next step need not wait.
      setTimeout(() => run.wake(), 0);
      return;
    }
    pending = null;
    p.resolve();
  };

  function centre(rect) {
    return [rect[0] + (rect[2] >> 1), rect[1] + (rect[3] >> 1)];
  }

  // Moves the reader's pointer to the middle of `rect` ([x, y, w, h] on its screen).
  function pointAt(rect) {
    const run = layer.run;
    if (!run || !rect || rect[2] <= 0) return chain;
    const [x, y] = centre(rect);
    chain = chain.then(() => send(run, EVENT_MOVE, x, y));
    return chain;
  }

  // A left click in the middle of `rect`: the move, the press, the release.
  function clickAt(rect) {
    const run = layer.run;
    if (!run || !rect || rect[2] <= 0) return chain;
    const [x, y] = centre(rect);
    ++layer.clicks;
    chain = chain
      .then(() => send(run, EVENT_MOVE, x, y))
      .then(() => send(run, EVENT_BUTTONS, LEFT_BUTTON))
      .then(() => send(run, EVENT_BUTTONS, 0));
    return chain;
  }

  // ---- focus ------------------------------------------------------------------------------

  // Elements carry a key (data-key) so the focus survives a rebuild of the part they are in.
  function keyed(element, key) {
    element.dataset.key = key;
    return element;
  }
  function focusKey(key) {
    const element = key && root.querySelector(`[data-key="${key}"]`);
    if (element) element.focus({ preventScroll: true });
    return Boolean(element);
  }
  function focusInLayer() {
    return root.contains(document.activeElement);
  }
  // Where the focus was on the main view when a modal screen opened, to go back to it.
  let returnKey = null;

  // ---- the main view ----------------------------------------------------------------------

  let shown = {};   // the JSON of each part as last built: a part is rebuilt only when it changed

  function changed(part, value) {
    const text = JSON.stringify(value);
    if (shown[part] === text) return false;
    shown[part] = text;
    return true;
  }

  let sectionFocus = 0;
  function buildSections(d) {
    if (!changed('sections', [d.sections, d.sectionItems, d.pressed])) return;
    const hadFocus = menubar.contains(document.activeElement);
    menubar.textContent = '';
    sectionFocus = Math.min(sectionFocus, Math.max(0, d.sections.length - 1));
    d.sections.forEach((section, i) => {
      const item = keyed(document.createElement('div'), 'section-' + i);
      item.setAttribute('role', 'menuitem');
      item.tabIndex = i === sectionFocus ? 0 : -1;
      item.textContent = section.label;
      if (d.sectionItems[i]) {
        item.setAttribute('aria-haspopup', 'listbox');
        item.setAttribute('aria-expanded', d.pressed === i + 1 ? 'true' : 'false');
      }
      item.addEventListener('click', () => clickAt(section.rect));
      item.addEventListener('focus', () => {
        sectionFocus = i;
        for (const other of menubar.children) other.tabIndex = other === item ? 0 : -1;
      });
      menubar.appendChild(item);
    });
    if (hadFocus) focusKey('section-' + sectionFocus);
  }
  menubar.addEventListener('keydown', (event) => {
    const items = Array.from(menubar.children);
    const at = items.indexOf(document.activeElement);
    if (at < 0) return;
    let next = -1;
    if (event.code === 'ArrowRight') next = (at + 1) % items.length;
    else if (event.code === 'ArrowLeft') next = (at + items.length - 1) % items.length;
    else if (event.code === 'Home') next = 0;
    else if (event.code === 'End') next = items.length - 1;
    else if (event.code === 'Enter' || event.code === 'NumpadEnter' || event.code === 'Space' || event.code === 'ArrowDown') {
      event.preventDefault();
      returnKey = 'section-' + at;
      const section = layer.description && layer.description.sections[at];
      if (section) clickAt(section.rect);
      return;
    }
    if (next < 0) return;
    event.preventDefault();
    items[next].focus();
  });

  function buildButtons(d) {
    if (!changed('buttons', d.buttons)) return;
    const hadFocus = buttonGroup.contains(document.activeElement) ? document.activeElement.dataset.key : null;
    buttonGroup.textContent = '';
    d.buttons.forEach((b, i) => {
      const button = keyed(document.createElement('button'), 'button-' + i);
      button.type = 'button';
      button.textContent = b.label;
      button.addEventListener('click', () => {
        returnKey = 'button-' + i;
        clickAt(b.rect);
      });
      buttonGroup.appendChild(button);
    });
    if (hadFocus) focusKey(hadFocus);
  }

  function buildArticle(d) {
    if (changed('title', d.title)) titleNode.textContent = d.title.trim() ? d.title.trim() : '(bez tytułu)';
    // The live region is touched only when the page changed, so only a new page is announced.
    if (!changed('page', [d.lines, d.counter])) return;
    counterNode.textContent = `Strona ${d.page} z ${d.pages} (${d.counter})`;
    linesNode.textContent = '';
    for (const line of d.lines) {
      const node = document.createElement('p');
      node.className = 'tl-line';
      node.textContent = line;
      linesNode.appendChild(node);
    }
  }

  function buildNowPlaying(d) {
    if (!changed('nowPlaying', d.nowPlaying)) return;
    musicButton.textContent = 'Muzyka: ' + d.nowPlaying.label;
  }
  musicButton.addEventListener('click', () => {
    returnKey = 'music';
    if (layer.description) clickAt(layer.description.nowPlaying.rect);
  });
  keyed(musicButton, 'music');

  // ---- modal screens ----------------------------------------------------------------------

  function element(tag, attributes, text) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // A listbox whose highlighted option is the reader's: moving in it moves the pointer there,
  // Enter clicks there, Escape clicks where nothing is chosen.
  function listbox(id, label, options, highlighted, handlers) {
    const box = keyed(element('div', { role: 'listbox', id, tabindex: '0', 'aria-labelledby': label }), id);
    options.forEach((option, i) => {
      const node = element('div', { role: 'option', id: `${id}-${i + 1}`, 'aria-selected': i + 1 === highlighted ? 'true' : 'false' });
      node.appendChild(document.createTextNode(option.label));
      if (option.detail) node.appendChild(element('span', { class: 'tl-detail' }, ' ' + option.detail));
      node.addEventListener('click', () => handlers.choose(i + 1));
      box.appendChild(node);
    });
    if (highlighted > 0) box.setAttribute('aria-activedescendant', `${id}-${highlighted}`);
    box.addEventListener('keydown', (event) => {
      const current = Number((box.getAttribute('aria-activedescendant') || '').split('-').pop()) || 0;
      let next = 0;
      if (event.code === 'ArrowDown') next = Math.min(options.length, current + 1);
      else if (event.code === 'ArrowUp') next = Math.max(1, current - 1);
      else if (event.code === 'Home') next = 1;
      else if (event.code === 'End') next = options.length;
      else if (event.code === 'Enter' || event.code === 'NumpadEnter' || event.code === 'Space') {
        event.preventDefault();
        if (current > 0) handlers.choose(current);
        return;
      } else if (event.code === 'Escape') {
        event.preventDefault();
        handlers.dismiss();
        return;
      }
      if (next <= 0) return;
      event.preventDefault();
      selectOption(box, next);
      handlers.point(next);
    });
    return box;
  }

  function selectOption(box, k) {
    if (!box) return;
    if (k > 0) box.setAttribute('aria-activedescendant', `${box.id}-${k}`);
    else box.removeAttribute('aria-activedescendant');
    for (const node of box.children) node.setAttribute('aria-selected', node.id === `${box.id}-${k}` ? 'true' : 'false');
  }

  function buildPopup(p) {
    const heading = element('h2', { id: 'tl-popup-heading' }, p.heading);
    const options = p.items.map((item, i) => ({ label: item.label, detail: p.details[i] }));
    const box = listbox('tl-popup', 'tl-popup-heading', options, p.highlighted, {
      point: (k) => pointAt(p.items[k - 1].rect),
      choose: (k) => clickAt(p.items[k - 1].rect),
      dismiss: () => clickAt(p.nothing),
    });
    return { nodes: [heading, box], first: box };
  }

  function buildBox(b) {
    const dialog = element('div', { role: 'alertdialog', 'aria-modal': 'true', class: 'tl-dialog' });
    const first = b.lines.find((line) => line.trim()) || 'Komunikat';
    dialog.setAttribute('aria-label', first.trim());
    const text = element('div', { id: 'tl-box-text' });
    for (const line of b.lines) text.appendChild(element('p', { class: 'tl-line' }, line));
    dialog.setAttribute('aria-describedby', 'tl-box-text');
    dialog.appendChild(text);
    let firstButton = null;
    b.buttons.forEach((button, i) => {
      const node = keyed(element('button', { type: 'button' }, button.label), 'box-button-' + i);
      node.addEventListener('click', () => clickAt(button.rect));
      dialog.appendChild(node);
      firstButton = firstButton || node;
    });
    dialog.addEventListener('keydown', (event) => {
      if (event.code !== 'Escape') return;
      event.preventDefault();
      clickAt(b.nothing);
    });
    return { nodes: [dialog], first: firstButton || dialog };
  }

  // A group of marks: radios whose checked one is the reader's; arrows click the next mark.
  function radioGroup(id, label, choices) {
    const group = element('div', { role: 'radiogroup', 'aria-labelledby': id + '-label' });
    const heading = element('p', { id: id + '-label' }, label);
    const checked = Math.max(0, choices.findIndex((c) => c.checked));
    choices.forEach((choice, i) => {
      const radio = keyed(element('div', { role: 'radio', 'aria-checked': choice.checked ? 'true' : 'false' }, choice.label), `${id}-${i}`);
      radio.tabIndex = i === checked ? 0 : -1;
      radio.addEventListener('click', () => clickAt(choice.rect));
      group.appendChild(radio);
    });
    group.addEventListener('keydown', (event) => {
      const radios = Array.from(group.children);
      const at = radios.indexOf(document.activeElement);
      if (at < 0) return;
      let next = -1;
      if (event.code === 'ArrowDown' || event.code === 'ArrowRight') next = (at + 1) % radios.length;
      else if (event.code === 'ArrowUp' || event.code === 'ArrowLeft') next = (at + radios.length - 1) % radios.length;
      else if (event.code === 'Space') next = at;
      if (next < 0) return;
      event.preventDefault();
      radios[next].tabIndex = 0;
      if (next !== at) radios[at].tabIndex = -1;
      radios[next].focus();
      clickAt(choices[next].rect);
    });
    return [heading, group];
  }

  function buildDevices(m) {
    const dialog = element('div', { role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'tl-devices-label', class: 'tl-dialog' });
    dialog.append(...radioGroup('tl-devices', m.heading, m.choices), ...radioGroup('tl-types', m.typesHeading, m.types));
    const buttons = m.buttons.map((button, i) => {
      const node = keyed(element('button', { type: 'button' }, button.label), 'devices-button-' + i);
      node.addEventListener('click', () => clickAt(button.rect));
      dialog.appendChild(node);
      return node;
    });
    dialog.addEventListener('keydown', (event) => {
      if (event.code !== 'Escape' || m.buttons.length < 2) return;
      event.preventDefault();
      clickAt(m.buttons[1].rect);   // "Ooops": nothing changes
    });
    const checked = dialog.querySelector('[role="radio"][tabindex="0"]');
    return { nodes: [dialog], first: checked || buttons[0] || dialog };
  }

  // The music chooser: every file in the list, though the window shows a few rows at a time;
  // a file out of view is brought in by resting the pointer on the window's arrow.
  let musicTarget = 0;
  function buildMusic(m) {
    const dialog = element('div', { role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'tl-music-label', class: 'tl-dialog' });
    dialog.appendChild(element('p', { id: 'tl-music-label' }, 'Wybór muzyki'));
    const box = listbox('tl-music-list', 'tl-music-label', m.items, m.selected, {
      point: (k) => bringIntoView(k),
      choose: (k) => {
        const item = layer.description.music && layer.description.music.items[k - 1];
        if (item && item.rect[2] > 0) clickAt(item.rect);
      },
      dismiss: () => clickAt(m.nothing),
    });
    dialog.appendChild(box);
    return { nodes: [dialog], first: box };
  }
  function bringIntoView(k) {
    musicTarget = k;
    followMusicTarget();
  }
  // Called for every new description while the chooser is open and a target is set.
  function followMusicTarget() {
    const m = layer.description && layer.description.music;
    if (!m || musicTarget <= 0) return;
    const item = m.items[musicTarget - 1];
    if (item && item.rect[2] > 0) {
      pointAt(item.rect);
      musicTarget = 0;
    } else if (musicTarget <= m.top) {
      if (m.canScrollUp) pointAt(m.up);
    } else if (m.canScrollDown) {
      pointAt(m.down);
    }
  }

  let modalShown = 'none';
  function buildModal(d) {
    const part = d.modal === 'none' ? null : d[d.modal];
    if (!changed('modal', [d.modal, part])) return;
    if (d.modal === 'music') followMusicTarget();
    // The same list with another highlight: only the selection moves (no rebuild to announce).
    const list = d.modal === 'popup' ? 'tl-popup' : d.modal === 'music' ? 'tl-music-list' : null;
    const items = list ? JSON.stringify(part.items.map((item) => item.label)) : null;
    if (list && modalShown === d.modal && modalNode.dataset.items === items) {
      selectOption(document.getElementById(list), d.modal === 'popup' ? part.highlighted : part.selected);
      return;
    }
    modalNode.dataset.items = items || '';
    const hadFocus = focusInLayer() || document.activeElement === document.body;
    const focusedKey = hadFocus && document.activeElement ? document.activeElement.dataset.key : null;
    const wasModal = modalShown;
    modalShown = d.modal;
    modalNode.textContent = '';
    if (d.modal === 'none') {
      mainView.inert = false;
      modalNode.hidden = true;
      // Back where the focus was when the screen opened (the section, the button).
      if (hadFocus && wasModal !== 'none' && !focusKey(returnKey)) focusKey('section-0');
      return;
    }
    const built = d.modal === 'popup' ? buildPopup(part) : d.modal === 'box' ? buildBox(part)
      : d.modal === 'devices' ? buildDevices(part) : buildMusic(part);
    modalNode.append(...built.nodes);
    modalNode.hidden = false;
    mainView.inert = true;
    root.scrollTop = 0;
    if (!hadFocus) return;
    // The same screen rebuilt (a new highlight, a new mark): the focus stays on its control.
    if (wasModal === d.modal && focusKey(focusedKey)) return;
    built.first.focus({ preventScroll: true });
  }

  // ---- the run's calls --------------------------------------------------------------------

  // A new description from the reader (JSON text, platform/web/page_calls.cpp).
  layer.describe = (run, json) => {
    if (layer.run !== run) {
      layer.run = run;
      shown = {};
    }
    const d = JSON.parse(json);
    layer.description = d;
    ++layer.updates;
    root.hidden = false;
    buildSections(d);
    buildButtons(d);
    buildArticle(d);
    buildNowPlaying(d);
    buildModal(d);
  };

  // The run has ended or was stopped: nothing is shown any more.
  layer.ended = (run) => {
    if (layer.run !== run) return;
    layer.run = null;
    layer.description = null;
    shown = {};
    if (pending && pending.run === run) {
      pending.resolve();
      pending = null;
    }
    root.hidden = true;
    modalNode.textContent = '';
    modalNode.hidden = true;
    modalShown = 'none';
    mainView.inert = false;
  };

  layer.contains = (target) => target instanceof Node && root.contains(target);
  // Whether a key pressed inside the layer is the layer's (else it goes to the reader).
  layer.ownsKey = (event) => LAYER_KEYS.has(event.code);
})();
