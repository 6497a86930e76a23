// The web console's page: draws the PC's text screen from the server's messages with the PC
// font, and sends the keys as make and break codes of the PC keyboard (the machine's side
// turns them into key words and shift bytes). Message formats: pc/console/web/protocol.h.
'use strict';

(() => {
  const COLS = 80, ROWS = 25, CELLS = COLS * ROWS;
  // The 16 colours of the colour adapter.
  const PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                   0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF];
  const MONO_NORMAL = 0xAAAAAA, MONO_BRIGHT = 0xFFFFFF;
  // Blink and cursor phases as the adapters make them from the vertical retrace: text blinks
  // every 16 frames, the cursor every 8 (70 Hz colour, 50 Hz monochrome).
  const TIMING = { colour: { blink: 229, cursor: 114 }, mono: { blink: 320, cursor: 160 } };

  // event.code to [make code of scan code set 1, prefix (0, 1 = E0h, 2 = E1h)].
  const SCAN = {
    Escape: [0x01, 0], Digit1: [0x02, 0], Digit2: [0x03, 0], Digit3: [0x04, 0], Digit4: [0x05, 0],
    Digit5: [0x06, 0], Digit6: [0x07, 0], Digit7: [0x08, 0], Digit8: [0x09, 0], Digit9: [0x0A, 0],
    Digit0: [0x0B, 0], Minus: [0x0C, 0], Equal: [0x0D, 0], Backspace: [0x0E, 0], Tab: [0x0F, 0],
    KeyQ: [0x10, 0], KeyW: [0x11, 0], KeyE: [0x12, 0], KeyR: [0x13, 0], KeyT: [0x14, 0],
    KeyY: [0x15, 0], KeyU: [0x16, 0], KeyI: [0x17, 0], KeyO: [0x18, 0], KeyP: [0x19, 0],
    BracketLeft: [0x1A, 0], BracketRight: [0x1B, 0], Enter: [0x1C, 0], ControlLeft: [0x1D, 0],
    KeyA: [0x1E, 0], KeyS: [0x1F, 0], KeyD: [0x20, 0], KeyF: [0x21, 0], KeyG: [0x22, 0],
    KeyH: [0x23, 0], KeyJ: [0x24, 0], KeyK: [0x25, 0], KeyL: [0x26, 0], Semicolon: [0x27, 0],
    Quote: [0x28, 0], Backquote: [0x29, 0], ShiftLeft: [0x2A, 0], Backslash: [0x2B, 0],
    KeyZ: [0x2C, 0], KeyX: [0x2D, 0], KeyC: [0x2E, 0], KeyV: [0x2F, 0], KeyB: [0x30, 0],
    KeyN: [0x31, 0], KeyM: [0x32, 0], Comma: [0x33, 0], Period: [0x34, 0], Slash: [0x35, 0],
    ShiftRight: [0x36, 0], NumpadMultiply: [0x37, 0], AltLeft: [0x38, 0], Space: [0x39, 0],
    CapsLock: [0x3A, 0], F1: [0x3B, 0], F2: [0x3C, 0], F3: [0x3D, 0], F4: [0x3E, 0],
    F5: [0x3F, 0], F6: [0x40, 0], F7: [0x41, 0], F8: [0x42, 0], F9: [0x43, 0], F10: [0x44, 0],
    NumLock: [0x45, 0], ScrollLock: [0x46, 0], Numpad7: [0x47, 0], Numpad8: [0x48, 0],
    Numpad9: [0x49, 0], NumpadSubtract: [0x4A, 0], Numpad4: [0x4B, 0], Numpad5: [0x4C, 0],
    Numpad6: [0x4D, 0], NumpadAdd: [0x4E, 0], Numpad1: [0x4F, 0], Numpad2: [0x50, 0],
    Numpad3: [0x51, 0], Numpad0: [0x52, 0], NumpadDecimal: [0x53, 0], IntlBackslash: [0x56, 0],
    F11: [0x57, 0], F12: [0x58, 0],
    NumpadEnter: [0x1C, 1], ControlRight: [0x1D, 1], NumpadDivide: [0x35, 1],
    PrintScreen: [0x37, 1], AltRight: [0x38, 1], Home: [0x47, 1], ArrowUp: [0x48, 1],
    PageUp: [0x49, 1], ArrowLeft: [0x4B, 1], ArrowRight: [0x4D, 1], End: [0x4F, 1],
    ArrowDown: [0x50, 1], PageDown: [0x51, 1], Insert: [0x52, 1], Delete: [0x53, 1],
    MetaLeft: [0x5B, 1], MetaRight: [0x5C, 1], ContextMenu: [0x5D, 1],
    Pause: [0x45, 2],
  };

  // Keys the browser or the desktop keeps: sent from buttons as chords of codes.
  const KEPT = [
    ['Ctrl+W', ['ControlLeft', 'KeyW']], ['Ctrl+T', ['ControlLeft', 'KeyT']],
    ['Ctrl+N', ['ControlLeft', 'KeyN']], ['Ctrl+Q', ['ControlLeft', 'KeyQ']],
    ['Ctrl+Tab', ['ControlLeft', 'Tab']], ['Ctrl+Shift+Tab', ['ControlLeft', 'ShiftLeft', 'Tab']],
    ['Ctrl+PgUp', ['ControlLeft', 'PageUp']], ['Ctrl+PgDn', ['ControlLeft', 'PageDown']],
    ['Ctrl+Esc', ['ControlLeft', 'Escape']], ['Alt+Tab', ['AltLeft', 'Tab']],
    ['Alt+F4', ['AltLeft', 'F4']], ['Alt+Space', ['AltLeft', 'Space']],
    ['Alt+Esc', ['AltLeft', 'Escape']], ['F11', ['F11']], ['F12', ['F12']],
    ['Shift+F10', ['ShiftLeft', 'F10']], ['Ctrl+Break', ['ControlLeft', 'Pause']],
  ];

  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const statusEl = document.getElementById('status');

  // What the page shows; the tests read it too.
  const state = {
    cells: new Uint16Array(CELLS), mono: false, cursorRow: 0xFF, cursorCol: 0xFF,
    cursorStart: 6, cursorEnd: 7, shift1: 0, shift2: 0, connected: false, updates: 0,
    fonts: null, lastStatus: '',
  };
  window.qxScreen = state;

  let image = null, pixels = null, cellW = 8, cellH = 16;
  let blinkOn = true, cursorOn = true, dirty = true;
  let scale = 1;

  function fit() {
    const wanted = /scale=(\d)/.exec(location.hash);
    const w = cellW * COLS, h = cellH * ROWS;
    scale = wanted ? Math.max(1, Number(wanted[1]))
                   : Math.max(1, Math.min(Math.floor((window.innerWidth - 16) / w),
                                          Math.floor((window.innerHeight - 140) / h)));
    canvas.style.width = (w * scale) + 'px';
    canvas.style.height = (h * scale) + 'px';
  }

  function layout() {
    const mono = state.mono;
    cellW = mono ? 9 : 8;
    cellH = mono ? 14 : 16;
    canvas.width = cellW * COLS;
    canvas.height = cellH * ROWS;
    image = ctx.createImageData(canvas.width, canvas.height);
    pixels = new Uint32Array(image.data.buffer);
    fit();
  }

  // Canvas pixels are RGBA in memory: on a little-endian machine 0xAABBGGRR as a word.
  const rgba = (rgb) => (0xFF000000 | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16)) >>> 0;

  // Foreground, background and underline of an attribute, as the adapter in use shows it.
  function colours(attr) {
    const fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (!state.mono) return [PALETTE[fg], PALETTE[bg], false];
    if ((attr & 0x77) === 0) return [0, 0, false];
    if (bg === 7 && (fg & 7) === 0) return [0, MONO_NORMAL, false];
    return [fg & 8 ? MONO_BRIGHT : MONO_NORMAL, 0, (fg & 7) === 1];
  }

  // The rows of the cursor in a cell: the colour adapter's shapes are lines of an 8-line cell,
  // each two rows here; the monochrome adapter's are rows of its 14-line cell. A start line
  // after the end line gives the split cursor of the hardware.
  function cursorRows() {
    if (state.cursorStart & 0x20) return null;
    let s = state.cursorStart & 0x1F, e = state.cursorEnd & 0x1F;
    const per = state.mono ? 1 : 2;
    const rows = new Array(cellH).fill(false);
    const mark = (from, to) => {
      for (let r = from * per; r <= to * per + per - 1 && r < cellH; ++r) rows[r] = true;
    };
    if (s <= e) mark(s, e); else { mark(s, 31); mark(0, e); }
    return rows;
  }

  function drawCell(i, curRows) {
    const cell = state.cells[i], ch = cell & 0xFF, attr = cell >> 8;
    let [fg, bg, underline] = colours(attr);
    const glyphs = state.mono ? state.fonts.mono : state.fonts.colour;
    const rowsPerGlyph = state.mono ? state.fonts.monoRows : state.fonts.colourRows;
    const hideFg = (attr & 0x80) && !blinkOn;
    const fgPx = rgba(fg), bgPx = rgba(bg);
    const x0 = (i % COLS) * cellW, y0 = Math.floor(i / COLS) * cellH;
    const atCursor = curRows && cursorOn && i === state.cursorRow * COLS + state.cursorCol;
    // The ninth column repeats the eighth for the line-drawing characters C0h-DFh.
    const ninth = cellW === 9 && ch >= 0xC0 && ch <= 0xDF;
    for (let r = 0; r < cellH; ++r) {
      const bits = r < rowsPerGlyph ? glyphs[ch * rowsPerGlyph + r] : 0;
      const full = cellW === 9 ? 0x1FF : 0xFF;
      let wide = cellW === 9 ? (bits << 1) | (ninth ? bits & 1 : 0) : bits;
      if (underline && r === cellH - 1) wide = full;
      if (hideFg) wide = 0;
      if (atCursor && curRows[r]) wide = full;
      let p = (y0 + r) * canvas.width + x0;
      for (let c = cellW - 1; c >= 0; --c) pixels[p++] = (wide >> c) & 1 ? fgPx : bgPx;
    }
  }

  function render() {
    requestAnimationFrame(render);
    if (!dirty || !state.fonts) return;
    dirty = false;
    const cur = cursorRows();
    for (let i = 0; i < CELLS; ++i) drawCell(i, cur);
    ctx.putImageData(image, 0, 0);
  }

  function lights() {
    const s = state.shift1, t = state.shift2;
    document.getElementById('led-scroll').classList.toggle('on', !!(s & 0x10));
    document.getElementById('led-num').classList.toggle('on', !!(s & 0x20));
    document.getElementById('led-caps').classList.toggle('on', !!(s & 0x40));
    const held = [];
    if (s & 0x02) held.push('LShift');
    if (s & 0x01) held.push('RShift');
    if (s & 0x04) held.push((t & 0x01) ? 'Ctrl (left)' : 'Ctrl');
    if (s & 0x08) held.push((t & 0x02) ? 'Alt (left)' : 'Alt');
    document.getElementById('held').textContent = held.length ? 'Held: ' + held.join(' ') : '';
  }

  let statusTimer = 0;
  function showStatus(text, ms) {
    statusEl.textContent = text;
    state.lastStatus = text;
    clearTimeout(statusTimer);
    if (ms) statusTimer = setTimeout(() => { statusEl.textContent = ''; }, ms);
  }

  // --- sound, once the user has allowed it ---------------------------------------------------
  let audio = null, audioNext = 0;
  document.getElementById('sound').addEventListener('click', (e) => {
    if (audio) {
      audio.close();
      audio = null;
      e.target.textContent = 'Sound: off';
    } else {
      audio = new AudioContext();
      e.target.textContent = 'Sound: on';
    }
    canvas.focus();
  });
  function tone(hz, ms) {
    if (!audio || hz < 20 || ms <= 0) return;
    const start = Math.max(audio.currentTime, audioNext), end = start + ms / 1000;
    const osc = audio.createOscillator(), gain = audio.createGain();
    osc.type = 'square';
    osc.frequency.value = hz;
    gain.gain.value = 0.05;
    osc.connect(gain).connect(audio.destination);
    osc.start(start);
    osc.stop(end);
    audioNext = end;
  }

  // --- messages from the machine ---------------------------------------------------------------
  function onScreen(b) {
    const mono = !!(b[1] & 1);
    if (mono !== state.mono || !image) { state.mono = mono; layout(); }
    state.cursorRow = b[2]; state.cursorCol = b[3];
    state.cursorStart = b[4]; state.cursorEnd = b[5];
    state.shift1 = b[6]; state.shift2 = b[7];
    for (let at = 8; at + 3 <= b.length;) {
      const first = b[at] | (b[at + 1] << 8), count = b[at + 2];
      at += 3;
      for (let k = 0; k < count && at + 1 < b.length; ++k, at += 2)
        state.cells[first + k] = b[at] | (b[at + 1] << 8);
    }
    state.updates++;
    lights();
    dirty = true;
  }

  function onMessage(ev) {
    const b = new Uint8Array(ev.data);
    if (b.length === 0) return;
    const kind = String.fromCharCode(b[0]);
    if (kind === 'F') {
      const cRows = b[1], mRows = b[2 + 256 * cRows];
      state.fonts = { colourRows: cRows, colour: b.slice(2, 2 + 256 * cRows), monoRows: mRows,
                      mono: b.slice(3 + 256 * cRows, 3 + 256 * cRows + 256 * mRows) };
      dirty = true;
    } else if (kind === 'S') {
      onScreen(b);
    } else if (kind === 'T') {
      tone(b[1] | (b[2] << 8), b[3] | (b[4] << 8));
    } else if (kind === 'M') {
      showStatus(new TextDecoder().decode(b.slice(1)), 4000);
    } else if (kind === 'D') {
      const box = document.getElementById('drives');
      box.textContent = '';
      for (let i = 1; i + 1 < b.length; i += 2) {
        const letter = String.fromCharCode(b[i]);
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = 'Drive ' + letter + ': next diskette';
        button.title = 'Put the next of its ' + b[i + 1] + ' diskettes into drive ' + letter + ':';
        button.addEventListener('click', () => { send([0x77, b[i]]); canvas.focus(); });
        box.appendChild(button);
      }
    }
  }

  let ws = null;
  function send(bytes) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(new Uint8Array(bytes));
  }
  function connect() {
    ws = new WebSocket('ws://' + location.host + location.pathname.replace(/[^/]*$/, '') + 'ws');
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => {
      state.connected = true;
      showStatus('', 0);
      document.getElementById('reconnect').hidden = true;
    };
    ws.onmessage = onMessage;
    ws.onclose = () => {
      state.connected = false;
      down.clear();
      showStatus('The connection has ended: the program has ended, or its page was closed.', 0);
      document.getElementById('reconnect').hidden = false;
    };
  }
  document.getElementById('reconnect').addEventListener('click', connect);

  // --- keys ----------------------------------------------------------------------------------
  const down = new Set();
  function press(code) {
    const k = SCAN[code];
    if (!k || down.has(code)) return;
    down.add(code);
    send([0x64, k[0], k[1]]);
  }
  function release(code) {
    const k = SCAN[code];
    if (!k || !down.has(code)) return;
    down.delete(code);
    send([0x75, k[0], k[1]]);
  }
  function releaseAll() {
    down.clear();
    send([0x72]);
  }
  window.addEventListener('keydown', (e) => {
    if (!SCAN[e.code]) return;
    e.preventDefault();
    if (e.repeat) return;  // the machine's keyboard repeats held keys itself
    press(e.code);
  }, true);
  window.addEventListener('keyup', (e) => {
    if (!SCAN[e.code]) return;
    e.preventDefault();
    release(e.code);
  }, true);
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });

  const keptBox = document.getElementById('kept-keys');
  for (const [label, codes] of KEPT) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.addEventListener('click', () => {
      const fresh = codes.filter((c) => !down.has(c));
      fresh.forEach(press);
      fresh.slice().reverse().forEach(release);
      canvas.focus();
    });
    keptBox.appendChild(button);
  }

  // --- the PNG screenshot ----------------------------------------------------------------------
  document.getElementById('shot').addEventListener('click', () => {
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = 'screen.png';
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, 'image/png');
    canvas.focus();
  });

  // "#still" in the address stops blinking (text and cursor shown), for still pictures.
  function phases() {
    const t = state.mono ? TIMING.mono : TIMING.colour;
    const now = performance.now(), still = /still/.test(location.hash);
    const b = still || Math.floor(now / t.blink) % 2 === 0;
    const c = still || Math.floor(now / t.cursor) % 2 === 0;
    if (b !== blinkOn || c !== cursorOn) { blinkOn = b; cursorOn = c; dirty = true; }
    state.blinkOn = blinkOn;
    state.cursorOn = cursorOn;
  }
  setInterval(phases, 20);
  window.addEventListener('resize', fit);
  window.addEventListener('hashchange', fit);

  layout();
  connect();
  requestAnimationFrame(render);
  canvas.focus();
})();
