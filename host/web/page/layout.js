// Where the canvas goes: the largest whole multiple of the picture that
// fits the window, in device pixels, centred. Arithmetic only (the screen
// applies it), so that it can be checked for every size and pixel ratio.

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
// viewHeight CSS pixels at `dpr` device pixels each: its scale (a whole
// number, or below 1 where even 1 does not fit: then smoothed), its CSS
// size and its corner.
export function canvasLayout(viewWidth, viewHeight, dpr, width, height) {
  const fit = Math.min(viewWidth * dpr / width, viewHeight * dpr / height);
  const scale = fit >= 1 ? Math.floor(fit) : fit;
  const cssWidth = width * scale / dpr, cssHeight = height * scale / dpr;
  return {
    scale, smooth: scale < 1, width: cssWidth, height: cssHeight,
    left: corner((viewWidth - cssWidth) / 2, dpr), top: corner((viewHeight - cssHeight) / 2, dpr),
  };
}
