// Where the picture goes: the largest whole multiple of it that fits the
// window, in device pixels, centred. Arithmetic only (the screen applies
// it), so that it can be checked for every size and pixel ratio.
//
// Browsers keep lengths in fixed point, Chrome in 1/64 of a CSS pixel and
// Firefox in 1/60, and paint an element at the size so rounded: 1280
// device pixels at a ratio of 3 are 426.667 CSS pixels, kept as 426.656,
// which Chrome paints 1279 device pixels wide, resampling the picture (a
// column lost from column 640 on). So the canvas is given a CSS size that
// both keep exactly (whole quarters of a CSS pixel) and that is a whole
// number of device pixels; where that cannot be the picture's own size,
// the canvas is a little larger, in device pixels, with the picture drawn
// into it at its whole multiple.

// The step of CSS lengths both browsers keep exactly.
const kStepsPerPixel = 4;
const kMostSteps = 1024;

// The shortest CSS length of whole steps that is a whole number of device
// pixels and at least `device` of them: { css, device }. Ratios that are
// no fraction of small numbers (none found within kMostSteps steps) get
// the plain quotient, as near as they can.
export function exactLength(device, dpr) {
  const first = Math.ceil(device / dpr * kStepsPerPixel - 1e-9);
  for (let n = first; n < first + kMostSteps; ++n) {
    const d = n / kStepsPerPixel * dpr;
    if (Math.abs(d - Math.round(d)) < 1e-6)
      return { css: n / kStepsPerPixel, device: Math.round(d) };
  }
  return { css: device / dpr, device };
}

// The corner's place, in CSS pixels, nearest `exact` within the margin
// (0 to 2 * exact): a whole CSS pixel (Chrome paints a positioned element
// on one, whatever fraction it is given, so the picture would not be where
// the page put it) that is also a whole device pixel (so that a browser
// that paints at the exact place resamples nothing).
export function corner(exact, dpr) {
  let best = Math.max(0, Math.floor(exact)), miss = Infinity;
  for (let x = Math.max(0, Math.floor(exact) - 8); x <= 2 * exact && x <= exact + 8; ++x) {
    const whole = Math.abs(x * dpr - Math.round(x * dpr)) < 1e-6;
    if (whole && Math.abs(x - exact) < miss) { best = x; miss = Math.abs(x - exact); }
  }
  return best;
}

// The canvas for a picture of width x height in a window of viewWidth x
// viewHeight CSS pixels at `dpr` device pixels each:
//   scale            a whole number, or below 1 where even 1 does not fit
//                    (then `smooth`: scaled down by the browser, smoothed)
//   width, height    the canvas's CSS size, left and top its corner
//   canvasWidth, canvasHeight
//                    its pixels: the picture's own where the browser
//                    scales it exactly, else the device pixels it covers
//   pictureX, pictureY, pictureWidth, pictureHeight
//                    where the picture goes among them (own: 0, 0 and its
//                    size; device pixels: its whole multiple, centred)
export function canvasLayout(viewWidth, viewHeight, dpr, width, height) {
  const fit = Math.min(viewWidth * dpr / width, viewHeight * dpr / height);
  const own = (k, css) => ({
    scale: k, smooth: k < 1, width: css.w, height: css.h,
    left: corner((viewWidth - css.w) / 2, dpr), top: corner((viewHeight - css.h) / 2, dpr),
    canvasWidth: width, canvasHeight: height, pictureWidth: width, pictureHeight: height,
    pictureX: 0, pictureY: 0,
  });
  for (let k = Math.floor(fit); k >= 1; --k) {
    const w = exactLength(width * k, dpr), h = exactLength(height * k, dpr);
    if (w.device === width * k && h.device === height * k) {
      if (w.css <= viewWidth && h.css <= viewHeight) return own(k, { w: w.css, h: h.css });
      continue;
    }
    const x = inDevicePixels(viewWidth, width * k, dpr);
    const y = inDevicePixels(viewHeight, height * k, dpr);
    if (x && y) {
      return {
        scale: k, smooth: false, width: x.css, height: y.css, left: x.corner, top: y.corner,
        canvasWidth: x.device, canvasHeight: y.device, pictureWidth: width * k,
        pictureHeight: height * k, pictureX: x.offset, pictureY: y.offset,
      };
    }
  }
  // Smaller than the picture, or than its exact length: scaled to fit.
  const k = Math.min(fit, 1);
  return own(k, { w: width * k / dpr, h: height * k / dpr });
}

// Along one side of the window (`view` CSS pixels), a canvas in device
// pixels that holds `size` of them, centred on the nearest device pixel or,
// where its exact length leaves no room for that, as near as fits: its
// corner (a whole CSS pixel and device pixel at or before the picture),
// its exact length, and the picture's offset in it; null where none fits.
function inDevicePixels(view, size, dpr) {
  for (let at = Math.max(0, Math.round((view * dpr - size) / 2)); at >= 0; --at) {
    let corner = Math.floor(at / dpr + 1e-9);
    while (corner > 0 && Math.abs(corner * dpr - Math.round(corner * dpr)) > 1e-6) --corner;
    const offset = Math.round(at - corner * dpr);
    const length = exactLength(offset + size, dpr);
    if (corner + length.css <= view + 1e-9)
      return { corner, css: length.css, device: length.device, offset };
  }
  return null;
}
