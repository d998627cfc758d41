// The page's screen: the canvas laid out as layout.js says, the one line
// of status, the controls (fullscreen, "Play again") kept clear of the
// text screen's text, and the 80x25 text screen the program returns to.
import { canvasLayout } from './layout.js';

export class Screen {
  constructor(doc, state) {
    this.state = state;
    this.canvas = doc.getElementById('screen');
    this.context = this.canvas.getContext('2d', { alpha: false });
    this.status = doc.getElementById('status');
    this.again = doc.getElementById('again');
    this.fullscreenButton = doc.getElementById('fullscreen');
    this.layoutRatio = 0;
    // The picture as the show gave it, at its own size; the canvas shows it
    // at the layout's scale.
    this.pictureWidth = this.canvas.width;
    this.pictureHeight = this.canvas.height;
    this.stored = doc.createElement('canvas');
    this.stored.width = this.pictureWidth;
    this.stored.height = this.pictureHeight;
    this.storedContext = this.stored.getContext('2d', { alpha: false });
    this.placed = null;
    this.context.imageSmoothingEnabled = false;
    this.dprQuery = null;
    this.blink = 0;
    this.onPixelRatio = () => { this.layout(); this.watchPixelRatio(); };
    const layout = () => this.layout();
    addEventListener('resize', layout);
    if (window.visualViewport) visualViewport.addEventListener('resize', layout);
    doc.addEventListener('fullscreenchange', layout);
    this.watchPixelRatio();

    // Fullscreen: the control (and Alt+Enter, through the keys); neither
    // reaches the show. The control fades while the show runs, until the
    // pointer moves.
    this.fullscreenButton.addEventListener('pointerdown', (e) => e.stopPropagation());
    this.fullscreenButton.addEventListener('click', (e) => {
      e.stopPropagation();
      toggleFullscreen();
      this.fullscreenButton.blur();
    });
    let pointerTimer = 0;
    doc.addEventListener('pointermove', () => {
      doc.body.classList.add('pointing');
      clearTimeout(pointerTimer);
      pointerTimer = setTimeout(() => doc.body.classList.remove('pointing'), 2000);
    });
  }

  // The size is the layout viewport's (the document's client box), not
  // innerWidth: a phone's browser that has zoomed the page out reports a
  // wider innerWidth than the page has.
  layout() {
    const dpr = window.devicePixelRatio || 1;
    this.layoutRatio = dpr;
    const root = document.documentElement;
    const l = this.placed = canvasLayout(root.clientWidth || innerWidth,
                                         root.clientHeight || innerHeight, dpr,
                                         this.pictureWidth, this.pictureHeight);
    this.state.scale = l.scale;
    const canvas = this.canvas;
    canvas.classList.toggle('smooth', l.smooth);
    const style = canvas.style;
    style.width = `${l.width}px`;
    style.height = `${l.height}px`;
    style.left = `${l.left}px`;
    style.top = `${l.top}px`;
    if (canvas.width !== l.canvasWidth || canvas.height !== l.canvasHeight) {
      canvas.width = l.canvasWidth;
      canvas.height = l.canvasHeight;
      this.context.imageSmoothingEnabled = false;
      this.paint();
    }
    // The picture's own box, in CSS pixels.
    const css = l.width / l.canvasWidth;
    this.state.picture = [l.left + l.pictureX * css, l.top + l.pictureY * css,
                          l.pictureWidth * css, l.pictureHeight * css];
    this.placeControls();
  }

  // The picture kept (in `stored`) onto the canvas, where the layout puts it.
  paint() {
    const l = this.placed;
    if (!l) return;
    this.context.drawImage(this.stored, 0, 0, this.pictureWidth, this.pictureHeight,
                           l.pictureX, l.pictureY, l.pictureWidth, l.pictureHeight);
  }

  watchPixelRatio() {
    if (this.dprQuery) this.dprQuery.removeEventListener('change', this.onPixelRatio);
    this.dprQuery = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    this.dprQuery.addEventListener('change', this.onPixelRatio);
  }

  // One picture of w x h RGBA pixels.
  draw(pixels, w, h) {
    if (this.pictureWidth !== w || this.pictureHeight !== h) {
      this.pictureWidth = this.stored.width = w;
      this.pictureHeight = this.stored.height = h;
      this.layout();
    } else if ((window.devicePixelRatio || 1) !== this.layoutRatio) {
      // Not every change of ratio comes with an event.
      this.layout();
      this.watchPixelRatio();
    }
    this.storedContext.putImageData(new ImageData(pixels, w, h), 0, 0);
    this.paint();
    if (this.state.firstPictureMs === null) this.state.firstPictureMs = performance.now();
  }

  say(line) {
    this.status.textContent = line;
    this.status.hidden = !line;
    this.placeControls();
  }

  // On the text screen the controls keep clear of the text: where one in
  // its usual place would cover the text or another control, they go one
  // under the other below the text instead.
  placeControls() {
    const { again, status, fullscreenButton, state } = this;
    const controls = [again, status, fullscreenButton];
    for (const el of controls) el.style.top = el.style.bottom = '';
    if (state.phase !== 'text' || !state.textRows) return;
    const [left, top, width, height] = state.picture;
    const row = height / 25, column = width / 80;
    const text = { left, top, bottom: top + row * state.textRows.length,
                   right: left + column * Math.max(...state.textRows.map((r) => r.length)) };
    const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom &&
                            b.top < a.bottom;
    const shown = controls.filter((el) => !el.hidden);
    const boxes = shown.map((el) => el.getBoundingClientRect());
    if (!boxes.some((r, i) => meets(r, text) || boxes.slice(0, i).some((q) => meets(r, q))))
      return;
    const below = text.bottom + row;
    let y = below;
    shown.forEach((el, i) => {
      // The fullscreen control stays in its corner, above where the others
      // go, unless it covers the text.
      if (el === fullscreenButton && !meets(boxes[i], text) && boxes[i].bottom <= below)
        return;
      el.style.top = `${y}px`;
      el.style.bottom = 'auto';
      y = el.getBoundingClientRect().bottom + row;
    });
  }

  // The 80x25 screen the program returns to: where it was started, what it
  // printed, and the prompt again, drawn by the show's module (`render`
  // gives a cell buffer's two pictures, with the cursor and without).
  showText(consoleBytes, render) {
    const rows = [Array.from('C:\\>NULVANE', (c) => c.charCodeAt(0))];
    let row = [];
    for (const b of consoleBytes) {
      if (b === 10) { rows.push(row); row = []; } else if (b !== 13) row.push(b);
    }
    if (row.length) rows.push(row);
    rows.push([], Array.from('C:\\>', (c) => c.charCodeAt(0)));
    while (rows.length > 25) rows.shift();
    const cells = new Uint8Array(80 * 25).fill(32);
    rows.forEach((r, y) => cells.set(r.slice(0, 80), y * 80));
    const screens = render(cells, 4, rows.length - 1);
    this.draw(screens[0], 640, 400);
    this.state.textRows = rows.map((r) => String.fromCharCode(...r));
    // The cursor blinks as the text mode's does, about twice a second.
    let shown = 0;
    this.blink = setInterval(() => {
      if (this.state.phase === 'text') this.draw(screens[shown ^= 1], 640, 400);
    }, 267);
  }

  clearText() {
    clearInterval(this.blink);
    this.state.textRows = null;
  }
}

export function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else if (document.documentElement.requestFullscreen)
    document.documentElement.requestFullscreen().catch(() => {});
}
