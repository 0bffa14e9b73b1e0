// The page around odemo's WebAssembly build: its text screen, its picture,
// its keys and its sound, and the start again after the end.
'use strict';

(() => {
  const COLS = 80, ROWS = 25, CELL_W = 8, CELL_H = 16;
  // The 16 text colours of the VGA.
  const COLOURS = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500',
    '#aaaaaa', '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55',
    '#ffffff'];
  const SCROLL_LOCK = 0x1000;
  // The sound device's buffer (--audio-buffer: 1024 frames at 48 kHz), and
  // how far the machine runs ahead of the sound's clock: the buffer the
  // device asks for ahead, and the queue the sound keeps before it (twice the
  // buffer and 10 ms), so that the device always finds its samples made.
  const SOUND_BUFFER_MS = 21;
  const SOUND_LEAD_MS = 100;
  // A frame's sound is heard after the queue (twice the buffer and 10 ms)
  // and the device's buffer have passed: while the sound runs, each picture
  // is shown that much later, so that picture and sound go together.
  const PICTURE_DELAY_MS = 3 * SOUND_BUFFER_MS + 10;

  const textCanvas = document.getElementById('text');
  const text = textCanvas.getContext('2d');
  const pictureCanvas = document.getElementById('picture');
  // Drawn off screen where the browser can: its frames then go to the
  // compositor directly, without a paint and a commit of the page for each.
  const picture = (pictureCanvas.transferControlToOffscreen
    ? pictureCanvas.transferControlToOffscreen() : pictureCanvas).getContext('2d');
  const image = picture.createImageData(320, 200);
  const spareImages = [];
  const note = document.getElementById('note-text');

  // The switches the address presets: ?D=1&M=4&P=2, also F=n and R, L, N, S;
  // time=HH:MM:SS sets the machine's time of day (the random numbers' seed).
  function programArguments() {
    const params = new URLSearchParams(location.search);
    const args = ['--audio-buffer', String(SOUND_BUFFER_MS)];
    if (params.has('time')) args.push('--time', params.get('time'));
    for (const key of ['D', 'M', 'P', 'F']) {
      if (params.has(key)) args.push('/' + key + params.get(key));
    }
    for (const key of ['R', 'L', 'N', 'S']) {
      if (params.has(key)) args.push('/' + key);
    }
    return args;
  }

  // --- the text screen
  let cells, row, col, colour, textDirty = false;
  function clearText() {
    cells = Array.from({length: ROWS}, () => Array.from({length: COLS}, () => [' ', 7]));
    row = 0;
    col = 0;
    colour = 7;
    drawText();
  }
  function newLine() {
    col = 0;
    if (++row === ROWS) {
      cells.shift();
      cells.push(Array.from({length: COLS}, () => [' ', 7]));
      row = ROWS - 1;
    }
  }
  function drawText() {
    textDirty = false;
    text.fillStyle = COLOURS[0];
    text.fillRect(0, 0, textCanvas.width, textCanvas.height);
    text.font = `${CELL_H - 2}px monospace`;
    text.textBaseline = 'top';
    for (let y = 0; y < ROWS; ++y) {
      for (let x = 0; x < COLS; ++x) {
        const [ch, c] = cells[y][x];
        if (ch === ' ') continue;
        text.fillStyle = COLOURS[c];
        text.fillText(ch, x * CELL_W, y * CELL_H + 1, CELL_W);
      }
    }
  }
  function writeText(s) {
    for (const ch of s) {
      if (ch === '\n') newLine();
      else if (ch === '\r') col = 0;
      else {
        if (col === COLS) newLine();
        cells[row][col++] = [ch, colour];
      }
    }
    if (!textDirty) {
      textDirty = true;
      setTimeout(drawText, 0);
    }
  }

  // --- the sound
  let audio = null, soundOut = null, soundPulls = 0, soundPeak = 0;
  function openAudio(frames) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 0;
    const ctx = new Context({latencyHint: 'interactive'});
    const node = ctx.createScriptProcessor(Math.min(16384, Math.max(256, frames)), 0, 1);
    node.onaudioprocess = (e) => {
      const out = e.outputBuffer.getChannelData(0);
      out.fill(0);
      if (!instance) return;
      soundOut = out;
      instance._page_audio_pull(out.length);
      soundOut = null;
      soundPulls++;
      for (let i = 0; i < out.length; i += 8) soundPeak = Math.max(soundPeak, Math.abs(out[i]));
    };
    node.connect(ctx.destination);
    audio = {ctx, node, base: undefined};
    if (gestured) ctx.resume();
    return ctx.sampleRate;
  }
  function closeAudio() {
    if (!audio) return;
    audio.node.disconnect();
    audio.node.onaudioprocess = null;
    audio.ctx.close();
    audio = null;
  }
  // The machine's clock: the sound's once it runs, the page's before.
  function clockMs() {
    if (audio && audio.ctx.state === 'running') {
      const t = audio.ctx.currentTime * 1000;
      if (audio.base === undefined) audio.base = performance.now() - t + SOUND_LEAD_MS;
      return t + audio.base;
    }
    if (audio) audio.base = undefined;
    return performance.now();
  }

  // --- the program
  let wasmBinary = null, dataPackage = null, instance = null, ended = false, gestured = false;
  const page = {
    write: writeText,
    colour: (c) => { colour = c & 15; },
    showPicture(on) {
      pictureCanvas.classList.toggle('hidden', !on);
      textCanvas.classList.toggle('hidden', on);
    },
    present(rgba, width, height, timeNs) {
      if (page.onFrame) page.onFrame(rgba, timeNs);
      if (!audio || audio.ctx.state !== 'running') {
        image.data.set(rgba);
        picture.putImageData(image, 0, 0);
        return;
      }
      const later = spareImages.pop() || picture.createImageData(width, height);
      later.data.set(rgba);
      setTimeout(() => {
        picture.putImageData(later, 0, 0);
        spareImages.push(later);
      }, PICTURE_DELAY_MS);
    },
    openAudio,
    closeAudio,
    deliverSound: (samples) => { if (soundOut) soundOut.set(samples); },
    clockMs,
    // What the tests look at: the keys typed (machine time in ns, code), the
    // sound, the end.
    typed: [],
    pictureContext: picture,
    status: () => ({
      sound: audio ? audio.ctx.state : 'none', soundPulls, soundPeak, ended,
      exitCode: page.exitCode, picture: !pictureCanvas.classList.contains('hidden'),
    }),
  };
  window.odemoPage = page;  // for the tests

  function showNote(s) {
    note.textContent = s;
    note.parentElement.classList.toggle('hidden', !s);
  }

  function start() {
    ended = false;
    page.typed = [];
    clearText();
    page.showPicture(false);
    showNote(gestured ? '' : 'Click or press a key to start the sound');
    createOdemo({
      odemoPage: page,
      arguments: programArguments(),
      wasmBinary,
      getPreloadedPackage: () => dataPackage,
      locateFile: (path) => path,
      print: (s) => console.log(s),
      printErr: (s) => console.warn(s),
      onExit: (code) => finish(code),
    }).then((m) => { instance = m; });
  }

  function finish(code) {
    ended = true;
    instance = null;
    closeAudio();
    page.showPicture(false);
    page.exitCode = code;
    showNote('The show has ended. Press a key or click to play again.');
  }

  function gesture() {
    gestured = true;
    if (audio && audio.ctx.state !== 'running') audio.ctx.resume();
    if (!ended && note.textContent.startsWith('Click')) showNote('');
  }

  function keyCode(e) {
    switch (e.key) {
      case 'Enter': return 13;
      case 'Escape': return 27;
      case 'Backspace': return 8;
      case 'Tab': return 9;
      case 'F11':
      case 'ScrollLock': return SCROLL_LOCK;
    }
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const c = e.key.charCodeAt(0);
      if (c >= 32 && c < 127) return c;
    }
    return -1;
  }

  window.addEventListener('keydown', (e) => {
    const code = keyCode(e);
    if (code < 0) return;
    e.preventDefault();
    gesture();
    if (ended) {
      if (!e.repeat) start();
      return;
    }
    if (instance && !(code === SCROLL_LOCK && e.repeat)) page.typed.push([instance._page_key(code), code]);
  });
  window.addEventListener('pointerdown', (e) => {
    if (e.target.closest('#bar')) return;
    gesture();
    if (ended) start();
  });
  document.getElementById('fullscreen').addEventListener('click', () => {
    gesture();
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen();
  });

  // The program and its data are fetched once: playing again, even without
  // a network, starts from them.
  Promise.all([
    fetch('odemo.wasm').then((r) => r.arrayBuffer()),
    fetch('odemo.data').then((r) => r.arrayBuffer()),
  ]).then(([w, d]) => {
    wasmBinary = w;
    dataPackage = d;
    start();
  }).catch((err) => showNote('The show could not be loaded: ' + err));
})();
