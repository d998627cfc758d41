// The page's URL parameters, read as strictly as nulvane-capture reads its
// options, and the list ?help shows.

// A key press may come up to the latest show time the timer's 32 bits
// count (as nulvane-capture's --key-at); a list takes far more entries
// than a test needs and few enough to read at once.
export const kTimerHz = 1193182;
export const kMostEntries = 10000;
export const kMostSamples = 4800000;
export const kHelp = `Nulvane in the Real Mode: the page's URL parameters, as in
index.html?clock=virtual&fps=60&seed=7&keyat=20, which shows the pages of
nulvane-capture --fps 60 --seed 7 --key-at 20 one for one.

  clock=virtual   the capture's virtual clock: 1/fps of a second of show
                  time at every page, as fast as the page can draw (default:
                  clock=real, the browser's clock, a page a display refresh)
  fps=N           pages a second of show time, 1-1000 (default 60)
  seed=N          the random seed, 0-4294967295 (default: the time of day)
  keyat=S,S...    a key press at each of these show times, in seconds
                  written as decimals (12, 90.5), at most 3599.5
  hold=P,P...     stop on each of these pages (numbered from 0) until
                  nulvane.release() is called
  hashes=1        a hash of every page in nulvane.pageHashes (default 0)
  memory=KB       the machine's memory budget, 1-1048576 (default 1024)
  samples=N       the sound's first N frames in nulvane.samples, 0-${kMostSamples}
  help            this text

fps, keyat, hold and hashes need clock=virtual; keyat and hold take at most
${kMostEntries} entries each. The page does not start the show with a value it
does not take: it says which, in one line on its start screen.`;

// At most a short prefix of what was given, and nothing unprintable.
export const quote = (text) => `'${text.slice(0, 24).replace(/[^\x20-\x7e]/g, '?')}${
  text.length > 24 ? '...' : ''}'`;

// Each reader gives the parameter's value, or { no } saying what it takes.
const wholeNumber = (text, least, most, takes) =>
  /^[0-9]+$/.test(text) && Number(text) >= least && Number(text) <= most
    ? Number(text) : { no: `${takes}, not ${quote(text)}` };

// A comma-separated list of entries read by `entry`, in order.
function list(text, what, entry) {
  const words = text.split(',');
  if (words.length > kMostEntries)
    return { no: `takes at most ${kMostEntries} ${what}, not ${words.length}` };
  const values = [];
  for (const w of words) {
    const v = entry(w);
    if (v.no) return v;
    values.push(v);
  }
  return values.sort((a, b) => a - b);
}

function showTime(text) {
  if (!/^[0-9]*\.?[0-9]*$/.test(text) || !/[0-9]/.test(text))
    return { no: `takes show times in seconds written as decimals (12,90.5), not ${quote(text)}` };
  return Number(text) * kTimerHz <= 4294967295 ? Number(text) : { no:
    `takes show times up to 3599.5 s (as far as the show's clock counts), not ${quote(text)}` };
}

// Every parameter: its reader, and whether it means anything only on the
// virtual clock. In the order in which a refusal names them.
export const kParameters = {
  clock: { read: (v) => (v === 'virtual' || v === 'real' ? v
    : { no: `takes virtual or real, not ${quote(v)}` }) },
  fps: { read: (v) => wholeNumber(v, 1, 1000, 'takes a whole number from 1 to 1000'),
         virtual: true },
  keyat: { read: (v) => list(v, 'show times', showTime), virtual: true },
  hold: { read: (v) => list(v, 'pages', (s) =>
    wholeNumber(s, 0, 4294967295, 'takes page numbers from 0 to 4294967295')), virtual: true },
  hashes: { read: (v) => wholeNumber(v, 0, 1, 'takes 0 or 1'), virtual: true },
  seed: { read: (v) => wholeNumber(v, 0, 4294967295, 'takes a whole number from 0 to 4294967295') },
  memory: { read: (v) => wholeNumber(v, 1, 1048576, 'takes kilobytes from 1 to 1048576') },
  samples: { read: (v) => wholeNumber(v, 0, kMostSamples,
                                      `takes a number of frames from 0 to ${kMostSamples}`) },
};

// The parameters as the show takes them (a URLSearchParams in), with the
// one line that says which one the page does not take, if any. `more`
// adds parameters of the same form as kParameters (an extension's own),
// whose values land in options under their names.
export function readParameters(search, more = {}) {
  const known = { ...kParameters, ...more };
  const options = { help: search.has('help'), clock: 'real', fps: 60, seed: null, memory: 0,
                    hashes: 0, samples: 0, keyat: [], hold: [] };
  if (options.help) return { options, error: null };
  const seen = new Set();
  for (const [name, value] of search) {
    if (!Object.hasOwn(known, name))
      return { options, error: `The page takes no parameter ${quote(name)}.` };
    if (seen.has(name)) return { options, error: `The page's ${name} is given twice.` };
    seen.add(name);
    const v = known[name].read(value);
    if (v && v.no) return { options, error: `The page's ${name} ${v.no}.` };
    options[name] = v;
  }
  for (const [name, p] of Object.entries(known))
    if (p.virtual && seen.has(name) && options.clock !== 'virtual')
      return { options, error: `The page's ${name} needs clock=virtual.` };
  return { options, error: null };
}
