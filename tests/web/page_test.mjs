// page_test.mjs - the web page in one browser engine (engines.mjs), driven
// by real input through the engine's automation protocol.
//
//   node page_test.mjs ENGINE PAGE_DIR REFERENCE_DIR [SECONDS [SIMD]]
//
// ENGINE is chromium (headless, the whole table), firefox or webkit (the
// cases marked for every engine), or chromium-nogpu (the drawing without
// WebGL2). PAGE_DIR holds fluids.html, fluids.js and fluids.wasm;
// REFERENCE_DIR the reference reports the desktop program's window tests
// compare with. Prints one line a case and exits with 1 if any failed, or
// when SECONDS (default 600) have passed. SIMD is "simd" (the default) for a
// page built with WebAssembly SIMD, "no-simd" for one built without.
// FLUIDS_PAGE_TESTS=REGEX runs only the cases whose names match.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Browser, serve, timeLimit } from './browser.mjs';
import { launch } from './engines.mjs';

const [engine, pageDir, referenceDir, seconds = '600', simd = 'simd'] = process.argv.slice(2);
timeLimit(Number(seconds));
const started = Date.now();
const browser = await launch(engine);
const server = await serve(pageDir, browser.head);
console.log(`${engine}${browser.version ? ' ' + browser.version : ''}`);
let failed = 0;

// Which engines run a case: every one, or headless Chromium only (the whole
// table runs there; the others run the smaller shared one).
const EVERY = ['chromium', 'firefox', 'webkit'];  // and chromium-nogpu: its own case
const CHROMIUM = ['chromium'];
const only = process.env.FLUIDS_PAGE_TESTS ? new RegExp(process.env.FLUIDS_PAGE_TESTS) : null;

async function test(name, engines, body) {
  if (!engines.includes(engine) || (only && !only.test(name))) return;
  const start = Date.now();
  try {
    await body();
    console.log(`ok      ${name} (${((Date.now() - start) / 1000).toFixed(1)} s)`);
  } catch (e) {
    ++failed;
    console.log(`FAILED  ${name}: ${e.message}`);
  }
}

function expect(ok, what) {
  if (!ok) throw new Error(what);
}

// Where two texts first differ, with a little of both around it.
function firstDifference(expected, got) {
  let k = 0;
  while (k < expected.length && k < got.length && expected[k] === got[k]) ++k;
  if (k === expected.length && k === got.length) return null;
  const line = expected.slice(0, k).split('\n').length;
  return `first difference at byte ${k} (line ${line}): expected ` +
         `${JSON.stringify(expected.slice(k, k + 40))}, got ${JSON.stringify(got.slice(k, k + 40))}`;
}

// Where two pictures first differ, and in how many pixels.
function pictureDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) {
    return `sizes ${a.width}x${a.height} and ${b.width}x${b.height}`;
  }
  let first = -1, count = 0;
  for (let k = 0; k < a.width * a.height; ++k) {
    if (a.rgb[3 * k] !== b.rgb[3 * k] || a.rgb[3 * k + 1] !== b.rgb[3 * k + 1] ||
        a.rgb[3 * k + 2] !== b.rgb[3 * k + 2]) {
      if (first < 0) first = k;
      ++count;
    }
  }
  if (first < 0) return null;
  const px = (p, k) => Array.from(p.rgb.subarray(3 * k, 3 * k + 3)).join(',');
  return `${count} pixels differ, first at (${first % a.width}, ${Math.floor(first / a.width)}): ` +
         `${px(a, first)} against ${px(b, first)}`;
}

// Whether every pixel has the colour of the first (a blank screenshot).
function uniform({ rgb }) {
  for (let k = 3; k < rgb.length; ++k) if (rgb[k] !== rgb[k % 3]) return false;
  return true;
}

async function page(width, height, query = '', scale = 1, b = browser) {
  const p = await b.newPage(width, height, scale);
  await p.open(server.url() + 'fluids.html' + query);
  return p;
}

// One step of the paused simulation, waiting for its report when reports
// are on, else for the frame that makes it.
async function step(p, reporting) {
  if (!reporting) {
    await p.key(' ');
    return p.frames(1);
  }
  const before = p.log.filter((l) => l.startsWith('Total Density: ')).length;
  await p.key(' ');
  await p.lines('Total Density: ', before + 1);
}

// The report panel's text while it is open, else null.
function panelText(p) {
  return p.evaluate('document.getElementById("report").classList.contains("open") ? ' +
                    'document.getElementById("report-text").textContent : null');
}

// Console messages other than standard output, the page's end and its words
// (at the info level) on the drawing it uses.
function errors(p) {
  return p.other.filter((m) => !/has ended|the picture is drawn on the CPU|^fluids: drawing /.test(m));
}

// Whether the page chooses its drawing (no query word forces one).
const chooses = (query) => !/[?&](cpu|webgl|literal)\b/.test(query);

// The drawing a page's status says its frames show once it has chosen: the
// forced one, or the one it chose (WebGL's fast drawing wherever it chose
// WebGL in these tests' windows).
function expectDrawing(query, status) {
  const want = /cpu/.test(query) ? 'cpu'
             : /literal/.test(query) ? 'literal'
             : /webgl/.test(query) ? 'fast'
             : status.chosen === 'webgl' ? 'fast' : 'cpu';
  expect(status.drawing === want && status.fast === (want === 'fast') &&
         status.chosen === (want === 'cpu' ? 'cpu' : 'webgl'),
         `${query || 'the page\'s choice'}: not drawn ${want}: ${JSON.stringify(status)}`);
}

// The centre of the touch menu's button of this label.
function menuButton(p, label) {
  return p.evaluate(`(() => {
    const b = [...document.querySelectorAll('#menu button')].find(
      (b) => b.textContent === ${JSON.stringify(label)});
    const r = b.getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  })()`);
}

async function endWithEscape(p) {
  await p.key('Escape');
  await p.until('JSON.parse(UTF8ToString(Module._fluids_status())).ended', 'the end');
}

// ---- Reports -------------------------------------------------------------------

// Each with the page's own drawing and each forced one. The last case is
// the desktop's 512 by 512 window on a screen of two device pixels a CSS
// pixel: a canvas of 256 by 256 CSS pixels drawn at device pixels, clicked
// in its middle.
const fillSource = (p) => p.key('f');
const rightClick = (p) => p.click(2, 256, 256);
for (const [file, act, query, engines, css = 512, scale = 1] of [
  ['fill-source-three-steps.txt', fillSource, '', EVERY],
  ['right-click-three-steps.txt', rightClick, '?webgl', EVERY],
  ['fill-source-three-steps.txt', fillSource, '?literal', EVERY],
  ['right-click-three-steps.txt', rightClick, '?cpu', EVERY],
  ['right-click-three-steps.txt', (p) => p.click(2, 128, 128), '', CHROMIUM, 256, 2],
]) {
  await test(`reports of ${file} match the desktop program's reference` +
             (query ? ` with ${query}` : '') +
             (scale === 1 ? '' : ` at ${scale} device pixels a CSS pixel`), engines, async () => {
    const reference = readFileSync(join(referenceDir, file), 'utf8');
    const p = await page(css, css, query, scale);
    const { width, height } = await p.status();
    expect(width === 512 && height === 512, `a window of ${width} by ${height} device pixels`);
    await p.key('s');
    await p.key('c');
    await act(p);
    for (let k = 0; k < 3; ++k) await step(p, true);
    // Key p shows the last report in the page's panel; Escape then closes
    // the panel and leaves the program running.
    await p.key('p');
    const shown = await panelText(p);
    expect(shown === reference.slice(reference.lastIndexOf('\n\nDensity Field\n')),
           `the panel shows ${JSON.stringify(shown).slice(0, 80)}`);
    await p.key('Escape');
    const status = await p.status();
    expect((await panelText(p)) === null && !status.ended, 'Escape did not only close the panel');
    await endWithEscape(p);
    await p.close();
    const difference = firstDifference(reference, p.output());
    expect(difference === null, difference);
    expect(errors(p).length === 0, `other console messages: ${errors(p).join(' | ')}`);
    expectDrawing(query, status);
  });
}

// Escape: the loop stops, the page says so, and the keys do nothing more.
await test('Escape ends the program', EVERY, async () => {
  const p = await page(320, 240);
  await p.key('c');
  await p.frames(3);
  await endWithEscape(p);
  await p.sync();
  const lines = p.log.length;
  const { frames } = await p.status();
  await p.key(' ');
  await p.click(0, 100, 100);
  await new Promise((r) => setTimeout(r, 300));
  await p.sync();
  expect((await p.status()).frames === frames, 'frames were drawn after Escape');
  expect(p.log.length === lines, 'output was printed after Escape');
  const message = await p.evaluate('document.getElementById("message").textContent');
  await p.close();
  expect(/has ended/.test(message), `the page says "${message}"`);
});

// Standard output's writes cut into lines: a newline or a NUL byte ends a
// line, a line may run over writes and over the pieces of one write, long
// and short lines and UTF-8 in both decode as written, and the bytes
// written are counted. The writes go straight to the page's fd_write.
await test('standard output is one console.log call a line, however it is written', CHROMIUM,
           async () => {
  const p = await page(320, 240);
  await p.key('s');
  await p.sync();
  const before = p.log.length;
  const counted = await p.evaluate(`(() => {
    const encode = (s) => new TextEncoder().encode(s);
    // Each write: its pieces, as iovecs.
    const writes = [
      ['a line longer than sixteen bytes, with ü and 漢\\nshort é\\n', '\\0after a NUL\\nunen'],
      ['ded over two writes \u{1F30A}\\n\\n'],
      ['x\\0\\0y'],
      ['z over the pieces', ' of one write\\n'],
    ];
    const counts = [];
    for (const pieces of writes) {
      const bytes = pieces.map(encode);
      const iov = Module._malloc(8 * pieces.length + 4);
      let total = 0;
      bytes.forEach((b, k) => {
        const at = Module._malloc(b.length + 1);
        Module.HEAPU8.set(b, at);
        Module.HEAP32[(iov >> 2) + 2 * k] = at;
        Module.HEAP32[(iov >> 2) + 2 * k + 1] = b.length;
        total += b.length;
      });
      const pnum = iov + 8 * pieces.length;
      _fd_write(1, iov, pieces.length, pnum);
      counts.push([Module.HEAP32[pnum >> 2], total]);
    }
    return counts;
  })()`);
  await p.sync();
  const lines = p.log.slice(before);
  await p.close();
  const expected = ['a line longer than sixteen bytes, with ü and 漢', 'short é', '', 'after a NUL',
                    'unended over two writes \u{1F30A}', '', 'x', '', 'yz over the pieces of one write'];
  expect(JSON.stringify(lines) === JSON.stringify(expected), `lines ${JSON.stringify(lines)}`);
  expect(counted.every(([got, total]) => got === total), `bytes counted ${JSON.stringify(counted)}`);
});

// The open panel follows reports that come every frame, if not every one,
// and shows the last one soon after they stop (the simulation paused as
// the menu's button does it: the panel has the keys).
await test('the open report panel catches up with the last report', CHROMIUM, async () => {
  const p = await page(320, 240);
  await p.key('f');
  await p.key('c');
  await p.key('p');
  await p.lines('Total Density: ', 10);
  const whole = /^\n\nDensity Field\n[^]*\nTotal Density: [^\n]*\n$/;
  const streaming = await panelText(p);
  expect(whole.test(streaming), `while simulating the panel shows ${JSON.stringify(streaming.slice(0, 80))}`);
  const shown = 'document.getElementById("report-text").textContent';
  await p.evaluate(`(window.fluidsTestShown = ${shown}, 0)`);
  await p.until(`${shown} !== window.fluidsTestShown`, 'a newer report in the panel', 10);
  await p.evaluate(`Module._fluids_key(${'s'.charCodeAt(0)})`);
  await p.frames(2);
  await p.sync();
  const output = p.output();
  await p.evaluate(`(window.fluidsTestShown = ${JSON.stringify(output.slice(output.lastIndexOf('\n\nDensity Field\n')))}, 0)`);
  await p.until(`${shown} === window.fluidsTestShown`, 'the last report in the panel', 2);
  await p.close();
});

// Touch: one finger acts as the left button, and a second finger landing
// opens the menu, whose buttons (tapped) type the keys and make the next
// touch another button or open the report panel. A session by touch prints
// the report of the same session by mouse and keys.
await test('touch reaches what the mouse and the keys do', CHROMIUM, async () => {
  const byMouse = await page(512, 512);
  await byMouse.key('s');
  await byMouse.key('c');
  await byMouse.drag(0, 200, 300, 260, 280);
  await byMouse.click(2, 256, 256);
  await step(byMouse, true);
  await byMouse.close();

  const p = await page(512, 512);
  await p.enableTouch();
  const fromMenu = async (label) => {
    await p.touch('touchStart', [[100, 100]]);
    await p.touch('touchStart', [[100, 100], [140, 100]]);
    await p.touch('touchEnd', []);
    await p.tap(...(await menuButton(p, label)));
    await p.until('!document.getElementById("menu").classList.contains("open")', 'the menu closed');
  };
  try {
    await fromMenu('Simulate (s)');
    await fromMenu('Report (c)');
    await p.touch('touchStart', [[200, 300]]);
    await p.touch('touchMove', [[260, 280]]);
    await p.touch('touchEnd', []);
    await fromMenu('Next touch: right button');
    await p.tap(256, 256);
    await fromMenu('Step (space)');
    await p.lines('Total Density: ', 1);
    await fromMenu('Show last report');
    const shown = await panelText(p);
    expect(shown === byMouse.output(), `the panel shows ${JSON.stringify(shown).slice(0, 80)}`);
  } finally {
    await p.close();
  }
  const difference = firstDifference(byMouse.output(), p.output());
  expect(difference === null, difference);
});

// ---- Pictures ------------------------------------------------------------------

// A session that leaves obstacles, density and velocity in the fluid:
// obstacles painted along a drag, a source, a right click, a drag with the
// left button, and steps.
async function session(p) {
  await p.key('s');
  await p.key('B');
  await p.drag(0, p.width * 0.3, p.height * 0.4, p.width * 0.6, p.height * 0.45);
  await p.key('B');
  await p.key('f');
  await p.click(2, p.width * 0.5, p.height * 0.7);
  await p.drag(0, p.width * 0.2, p.height * 0.8, p.width * 0.7, p.height * 0.6);
  for (let k = 0; k < 4; ++k) await step(p, false);
}

// The layer keys in an order that passes every combination of the four
// layers once (a Gray code: one key a combination).
const LAYER_KEYS = ['b', 'd', 'v', 'g'];
function grayKeys() {
  const keys = [];
  for (let k = 1; k < 16; ++k) keys.push(LAYER_KEYS[Math.log2((k ^ (k >> 1)) ^ ((k - 1) ^ ((k - 1) >> 1)))]);
  return keys;
}

// The pictures of a page after the session and after each entry of `keys`
// (one or more keys). A key is handled between two frames, so the next
// frame, the one pictured, shows it; a page that chooses its drawing times
// both anew after a change of layers, and is pictured once it has chosen.
async function pictures(query, width, height, keys, scale = 1, b = browser) {
  const p = await page(width, height, query, scale, b);
  await session(p);
  const shots = [];
  for (const k of ['', ...keys]) {
    for (const c of k) await p.key(c);
    if (chooses(query)) {
      await p.frames(1);
      await p.settled();
    }
    const picture = await p.picture();
    shots.push({ key: k || 'none', status: await p.status(), picture });
  }
  await p.close();
  return shots;
}

// The page's drawing (its own choice, or the one a query word forces)
// against the literal one in the same browser, at one size: pages in the
// same state, compared after every change of layers. The CPU drawing's
// lines are those of Mesa's software rasteriser, which the browser's lines
// need not be: with the velocity layer on, its pictures are held to the
// Linux program's instead (web_session_test).
async function compareWithLiteral(width, height, keys, query = '', scale = 1) {
  const drawn = await pictures(query, width, height, keys, scale);
  const literal = await pictures(/cpu/.test(query) ? '?literal' : query + (query ? '&' : '?') + 'literal',
                                 width, height, keys, scale);
  let velocity = false;
  for (let k = 0; k < drawn.length; ++k) {
    const { status } = drawn[k];
    if ([...drawn[k].key].filter((c) => c === 'v').length % 2) velocity = !velocity;
    if (!/antialias/.test(query)) expectDrawing(query, status);
    expect(!literal[k].status.fast && literal[k].status.drawing === 'literal',
           'the literal page drew fast');
    expect(drawn[k].picture.width === Math.floor(width * scale), 'not drawn at device pixels');
    if (status.drawing === 'cpu' && velocity) continue;
    // The session's picture (before any layer is turned off) is no blank.
    expect(k > 0 || !uniform(drawn[k].picture), 'the session drew a picture of one colour');
    const difference = pictureDifference(literal[k].picture, drawn[k].picture);
    expect(difference === null, `after key ${drawn[k].key}: ${difference}`);
  }
  return drawn;
}

// The fast drawing (?webgl) in every layer combination, or a few layer
// settings, the grid and velocity among them; the page's own choice and the
// fast drawing at other sizes.
await test('every layer combination draws the literal picture at 512x512 with ?webgl', CHROMIUM,
           () => compareWithLiteral(512, 512, grayKeys(), '?webgl'));
await test('layer settings draw the literal picture at 512x512 with ?webgl', EVERY.slice(1), () =>
  compareWithLiteral(512, 512, ['g', 'v', 'bd', 'g'], '?webgl'));
// The page's choice is made anew with the grid, then with velocity.
for (const [w, h, query, engines, scale = 1] of [[701, 389, '', EVERY],
                                                 [300, 457, '?webgl', CHROMIUM],
                                                 [351, 230, '?webgl', CHROMIUM, 2]]) {
  await test(`all layers draw the literal picture at ${w}x${h}` +
             (query ? ` with ${query}` : ' with the page\'s choice') +
             (scale === 1 ? '' : `, ${scale} device pixels a CSS pixel`), engines, () =>
    compareWithLiteral(w, h, query ? ['vg'] : ['g', 'v'], query, scale));
}

// The CPU drawing (?cpu) draws the literal picture too, in every layer
// combination without the velocity layer.
for (const [w, h, engines, scale = 1] of [[512, 512, CHROMIUM], [701, 389, EVERY],
                                          [351, 230, CHROMIUM, 2]]) {
  await test(`?cpu draws the literal picture in every layer combination at ${w}x${h}` +
             (scale === 1 ? '' : `, ${scale} device pixels a CSS pixel`), engines, () =>
    compareWithLiteral(w, h, grayKeys(), '?cpu', scale));
}

// The page says which drawing it chose and the frame times that made it
// choose, in its status and once at the console's info level (never in the
// report, which is the log level), and chooses anew after a resize (the
// fast drawing checked again at the new size) and after a lost context
// comes back; the pictures meanwhile are the literal ones.
await test('the page reports its choice of drawing and chooses anew after a resize', EVERY,
           async () => {
  const choices = (p) => p.other.filter((m) => /^fluids: drawing /.test(m));
  const expectChoice = async (p, width, height, count) => {
    const status = await p.status();
    const { timings: t } = status;
    expect(t.width === width && t.height === height && t.count === count &&
           typeof t.cpu === 'number' && typeof t.webgl === 'number' &&
           (t.webgl === t.cpu || status.chosen === (t.webgl < t.cpu ? 'webgl' : 'cpu')) &&
           status.checked[0] === width && status.checked[1] === height && status.exact,
           `status: ${JSON.stringify(status)}`);
    await p.sync();
    const said = choices(p);
    const words = said[count - 1]?.match(new RegExp(
      `^fluids: drawing (with WebGL|on the CPU) at ${width} by ${height} ` +
      '\\(a frame on the CPU ([0-9.]+) ms, with WebGL ([0-9.]+) ms\\)$'));
    expect(said.length === count && words && (words[1] === 'with WebGL') === (status.chosen === 'webgl') &&
           Math.abs(words[2] - t.cpu) < 0.006 && Math.abs(words[3] - t.webgl) < 0.006,
           `the console says ${JSON.stringify(said)}`);
    return status;
  };
  const p = await page(512, 512);
  await expectChoice(p, 512, 512, 1);
  await p.resize(513, 300);
  expect(p.width === 513 && p.height === 300, `a viewport of ${p.width} by ${p.height}`);
  await p.until('JSON.parse(UTF8ToString(Module._fluids_status())).timings.count === 2',
                'the choice at the new size');
  await expectChoice(p, 513, 300, 2);
  await session(p);
  await p.key('g');
  await p.frames(1);
  await p.settled();
  let status = await expectChoice(p, 513, 300, 3);
  const picture = await p.picture();
  expectDrawing('', status);
  if (engine !== 'webkit') {
    // WebKit's MiniBrowser gives no lost context back.
    await p.evaluate('(window.loseContext = document.getElementById("canvas")' +
                     '.getContext("webgl2").getExtension("WEBGL_lose_context")).loseContext()');
    await p.until('JSON.parse(UTF8ToString(Module._fluids_status())).webgl === "lost"', 'the loss');
    await p.evaluate('loseContext.restoreContext()');
    await p.until('JSON.parse(UTF8ToString(Module._fluids_status())).timings.count === 4',
                  'the choice once the context is back');
    status = await expectChoice(p, 513, 300, 4);
  }
  await p.close();
  expect(p.log.length === 0, `standard output: ${p.log.slice(0, 3).join(' | ')}`);
  expect(errors(p).length === 0, `other console messages: ${errors(p).join(' | ')}`);
  const literal = await pictures('?literal', 513, 300, ['g']);
  const difference = pictureDifference(literal[1].picture, picture);
  expect(difference === null, difference);
});

// A buffer the fast drawing cannot use (antialiased, as some browsers force)
// falls back to the literal drawing, and its picture shows it; a page that
// chooses draws on the CPU there, untimed, and says why.
await test('an antialiased buffer falls back to the literal drawing, or where the page chooses ' +
           'to the CPU', CHROMIUM, async () => {
  const shots = await compareWithLiteral(400, 400, ['g'], '?antialias&webgl');
  const { status } = shots[1];
  // Refused at start-up: a buffer with several samples a pixel never gets
  // as far as the check.
  expect(status.drawing === 'literal' && !status.exact, `status: ${JSON.stringify(status)}`);
  const p = await page(400, 400, '?antialias');
  const own = await p.status();
  await p.close();
  expect(own.chosen === 'cpu' && own.drawing === 'cpu' && own.timings.cpu === null &&
         own.timings.webgl === null && !own.exact,
         `the page's choice: ${JSON.stringify(own)}`);
  const said = 'fluids: drawing on the CPU at 400 by 400 (the fast WebGL drawing is not proven ' +
               'at this size)';
  expect(p.other.length === 1 && p.other[0] === said, `the console says ${p.other.join(' | ')}`);
});

// A browser without WebGL2 (a second one, started with it turned off) draws
// on the CPU: after the same session, with the grid on, the picture of the
// literal drawing in this browser; a resize there is followed too.
await test('without WebGL2 the page draws on the CPU', CHROMIUM, async () => {
  const other = new Browser(['--disable-webgl2']);
  try {
    const shots = await pictures('', 400, 300, ['g'], 1, other);
    const literal = await pictures('?literal', 400, 300, ['g']);
    for (let k = 0; k < shots.length; ++k) {
      const { status } = shots[k];
      expect(status.drawing === 'cpu' && !status.fast && status.chosen === 'cpu' &&
             status.webgl === 'none', `status: ${JSON.stringify(status)}`);
      const difference = pictureDifference(literal[k].picture, shots[k].picture);
      expect(difference === null, `after key ${shots[k].key}: ${difference}`);
    }
    const p = await page(400, 300, '', 1, other);
    await p.frames(2);
    await p.resize(333, 251);
    await p.until('JSON.parse(UTF8ToString(Module._fluids_status())).width === 333', 'the new size');
    const { width, height } = await p.picture();
    const message = await p.evaluate('document.getElementById("message").classList.contains("open")');
    await p.close();
    expect(width === 333 && height === 251, `a picture of ${width} by ${height}`);
    expect(!message, 'the page shows a message');
  } finally {
    await other.close();
  }
});

// A lost WebGL context (the GPU reset, the system took it back) and its
// return, through WEBGL_lose_context: meanwhile the page draws on the CPU
// and goes on simulating and reporting, every report as without the loss;
// once the context is back the fast drawing, made and checked anew, takes
// over with the literal picture.
await test('a lost and restored WebGL context loses nothing', ['chromium', 'firefox'], async () => {
  const reference = readFileSync(join(referenceDir, 'right-click-three-steps.txt'), 'utf8');
  const drawing = (p, name) => p.until(
    `JSON.parse(UTF8ToString(Module._fluids_status())).drawing === "${name}"`, `drawing ${name}`);
  const shots = [];
  for (const query of ['?webgl', '?literal']) {
    const p = await page(512, 512, query);
    // The extension's object, taken while the context is there (a lost
    // context offers none).
    const context = (call) => p.evaluate('(window.loseContext ??= document.getElementById' +
                                         '("canvas").getContext("webgl2").getExtension(' +
                                         `"WEBGL_lose_context")).${call}()`);
    await p.key('s');
    await p.key('c');
    await p.click(2, 256, 256);
    await step(p, true);
    if (query === '?webgl') {
      await context('loseContext');
      await drawing(p, 'cpu');
    }
    await step(p, true);
    if (query === '?webgl') {
      await context('restoreContext');
      await drawing(p, 'fast');
    }
    await step(p, true);
    await p.key('v');
    await p.key('g');
    shots.push(await p.picture());
    await endWithEscape(p);
    await p.close();
    const difference = firstDifference(reference, p.output());
    expect(difference === null, `${query}: ${difference}`);
    expect(errors(p).length === 0, `other console messages: ${errors(p).join(' | ')}`);
  }
  const difference = pictureDifference(shots[1], shots[0]);
  expect(difference === null, `after the restore: ${difference}`);
});

// An engine without WebAssembly SIMD (V8 without SSE4.1, as on a CPU that
// lacks it) cannot compile a module built with it: the page says so. A page
// built without runs there.
await test(`without WebAssembly SIMD the page ${simd === 'simd' ? 'says so' : 'runs'}`, CHROMIUM,
           async () => {
  const other = new Browser(['--js-flags=--no-enable-sse4-1']);
  try {
    const p = await other.newPage(400, 300);
    expect(await p.evaluate('WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, ' +
                            '1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1, 20, 0, 253, 12, ' +
                            '0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11]))') === false,
           'the engine has no SIMD');
    await p.send('Page.navigate', { url: server.url() + 'fluids.html' });
    if (simd === 'simd') {
      await p.until('document.getElementById("message")?.classList.contains("open")',
                    'the message');
      const text = await p.evaluate('document.getElementById("message").textContent');
      expect(/needs WebAssembly SIMD/.test(text), `the page says "${text}"`);
    } else {
      await p.until('window.fluidsFirstFrame', 'the first frame');
    }
  } finally {
    await other.close();
  }
});

// ---- Without a GPU ----------------------------------------------------------------

// Chromium as a user without a GPU has it (in a window, no flag about the GPU
// or WebGL) offers no WebGL2: the page draws on the CPU there, and its
// pictures are those of the literal drawing in WebGL2 (headless Chromium's,
// SwiftShader) with the velocity layer off (the browser's lines are not
// Mesa's; with it on the CPU drawing is held to the Linux program's pictures
// by web_session_test).
await test('without a GPU the page draws the literal picture', ['chromium-nogpu'], async () => {
  const p = await browser.newPage(512, 512);
  await p.navigate(server.url() + 'fluids.html');
  await p.until('typeof window.fluidsFirstFrame === "number" || ' +
                'document.getElementById("message")?.classList.contains("open")',
                'the first frame or a message');
  const message = await p.evaluate('document.getElementById("message").classList.contains("open") ' +
                                   '? document.getElementById("message").textContent : null');
  expect(message === null, `the page says "${message}"`);
  await p.settled();
  const status = await p.status();
  expect(status.drawing === 'cpu' && status.chosen === 'cpu' && status.webgl === 'none',
         `not drawn on the CPU: ${JSON.stringify(status)}`);
  await session(p);
  const shots = [];
  for (const k of ['', 'g', 'b']) {
    for (const c of k) await p.key(c);
    shots.push(await p.picture());
  }
  await p.close();
  expect(errors(p).length === 0, `console messages: ${errors(p).join(' | ')}`);
  const reference = new Browser();
  try {
    const literal = await pictures('?literal', 512, 512, ['g', 'b'], 1, reference);
    for (let k = 0; k < shots.length; ++k) {
      const difference = pictureDifference(literal[k].picture, shots[k]);
      expect(difference === null, `picture ${k + 1}: ${difference}`);
    }
  } finally {
    await reference.close();
  }
});

// ---- Rough input ---------------------------------------------------------------

// Numbers in [0, 1) from a seed (xorshift32): the same storm on every run
// and in both pages of a comparison.
function random(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 4294967296;
  };
}
const pick = (rnd, list) => list[Math.floor(rnd() * list.length)];

// Sizes one after the other (hundreds in Chromium), from 1 by 1 to the largest
// texture, some of them drawn (a frame waited for), most replaced before
// the next frame. A window system's window goes only as far as it allows.
async function resizeStorm(p, rnd, count, cap = Infinity) {
  const largest = Math.min(cap, await p.evaluate(
    'document.createElement("canvas").getContext("webgl2")?.getParameter(0x0D33) ?? 4096'));
  const sizes = [[1, 1], [largest, largest], [1, largest], [largest, 1], [2, 1], [largest + 1, 3]];
  for (let k = 0; k < count; ++k) {
    const [w, h] = k < sizes.length ? sizes[k]
                                    : [1 + Math.floor(rnd() ** 3 * 1500), 1 + Math.floor(rnd() ** 3 * 1000)];
    await p.resize(w, h);
    if (k % 10 === 0 || k < sizes.length) {
      // The window the program draws in is the drawing buffer the browser
      // made, whatever the canvas's size.
      await p.frames(1);
      const [bw, bh] = await p.evaluate(
        '(({ drawingBufferWidth: w, drawingBufferHeight: h }) => [w, h])(' +
        'document.getElementById("canvas").getContext("webgl2"))');
      const { width, height } = await p.status();
      expect(width === bw && height === bh,
             `at ${w}x${h}: a window of ${width}x${height} in a buffer of ${bw}x${bh}`);
    }
  }
}

// Keys: the program's (not those that step, simulate, report or end, whose
// effect would depend on the frames drawn between them), the panel's, and
// keys the program does not take.
const STORM_KEYS = [...'bdvgBfrpxQ1;[~', 'Tab', 'Enter', 'Backspace', 'ArrowUp', 'Shift'];
async function keyStorm(p, rnd, count) {
  for (let k = 0; k < count; ++k) await p.key(pick(rnd, STORM_KEYS));
}

// Clicks and drags with every button, pressed in the page and released in
// it or out of it (right of it or below it: above it are the window's
// toolbars).
async function mouseStorm(p, rnd, count) {
  const inside = () => [Math.floor(rnd() * p.width), Math.floor(rnd() * p.height)];
  const anywhere = () => [Math.floor(rnd() * (p.width + 60)), Math.floor(rnd() * (p.height + 60))];
  for (let k = 0; k < count; ++k) {
    const button = Math.floor(rnd() * 3);
    const [x0, y0] = inside();
    if (rnd() < 0.3) {
      await p.click(button, x0, y0);
    } else {
      const [x1, y1] = anywhere();
      await p.drag(button, x0, y0, x1, y1);
    }
  }
}

// Gestures of one, two and three fingers, also off the page's edges.
async function touchStorm(p, rnd, count) {
  await p.enableTouch(3);
  const point = () => [Math.floor(rnd() * (p.width + 40)) - 20, Math.floor(rnd() * (p.height + 40)) - 20];
  for (let k = 0; k < count; ++k) {
    const kind = Math.floor(rnd() * 4);
    const a = point(), b = point(), c = point();
    if (kind === 0) {
      await p.tap(...a);
    } else if (kind === 1) {
      await p.touch('touchStart', [a]);
      for (let m = Math.floor(rnd() * 5); m > 0; --m) await p.touch('touchMove', [point()]);
      await p.touch('touchEnd', []);
    } else if (kind === 2) {
      await p.touch('touchStart', [a]);
      await p.touch('touchStart', [a, b]);
      await p.touch('touchMove', [b, a]);
      await p.touch('touchEnd', []);
    } else {
      await p.touch('touchStart', [a]);
      await p.touch('touchMove', [b]);
      await p.touch('touchStart', [b, c]);
      await p.touch('touchStart', [b, c, a]);
      await p.touch('touchEnd', [c]);
      await p.touch(rnd() < 0.5 ? 'touchEnd' : 'touchCancel', []);
    }
    // The menu a second finger opened: one of its buttons that do the same
    // when tapped twice (a tap right after a gesture may be taken as part of
    // it: tapped again).
    const label = pick(rnd, ['Close menu', 'Next touch: right button', 'Next touch: middle button']);
    for (let tries = 0; await menuOpen(p); ++tries) {
      expect(tries < 3, 'the menu stays open');
      await p.tap(...(await menuButton(p, label)));
      await new Promise((r) => setTimeout(r, 300));
    }
  }
}

function menuOpen(p) {
  return p.evaluate('document.getElementById("menu").classList.contains("open")');
}

// A storm at the end size (the resizes before it, in the page under test
// only), then two steps and the picture. No frames are drawn during it
// (input is handled as always): a slow literal frame would hold up every
// event.
async function afterStorm(p, seed, counts, query) {
  const rnd = random(seed);
  await p.frames(1);
  await p.evaluate('Module._fluids_hold_after(0)');
  await keyStorm(p, rnd, counts.keys);
  if (await panelText(p) !== null) await p.key('p');
  if (counts.touches) await touchStorm(p, rnd, counts.touches);
  await mouseStorm(p, rnd, counts.clicks);
  await keyStorm(p, rnd, counts.keys);
  if (await panelText(p) !== null) await p.key('p');
  await p.evaluate('Module._fluids_hold_after(-1)');
  for (let k = 0; k < 2; ++k) await step(p, false);
  if (chooses(query)) {
    await p.frames(1);
    await p.settled();
  }
  return p.picture();
}

// Chromium's storm is the fast drawing's (?webgl); the others' are the
// page's own choice, timed anew at every size drawn, and end with the
// picture of the drawing chosen last.
const STORMS = {
  chromium: { resizes: 200, keys: 60, touches: 40, clicks: 20, query: '?webgl' },
  // Windows up to 2048 pixels a side (the largest texture's take a minute).
  firefox: { resizes: 30, keys: 60, clicks: 24, largest: 2048, query: '' },
  webkit: { resizes: 30, keys: 60, clicks: 24, largest: 2048, query: '' },
};
await test('a storm of resizes, keys, clicks and touches leaves the page drawing the literal ' +
           'picture', EVERY, async () => {
  const counts = STORMS[engine];
  const [w, h] = [560, 400];  // Firefox's window is at least 500 wide
  const p = await page(w, h, counts.query);
  await p.key('f');
  await p.click(2, 200, 200);
  await resizeStorm(p, random(7), counts.resizes, counts.largest);
  await p.resize(w, h);
  expect(p.width === w && p.height === h, `a viewport of ${p.width}x${p.height} after the storm`);
  await p.until(`JSON.parse(UTF8ToString(Module._fluids_status())).width === ${w}`, 'the end size');
  const picture = await afterStorm(p, 11, counts, counts.query);
  const status = await p.status();
  await p.close();
  expect(errors(p).length === 0, `console messages: ${errors(p).slice(0, 5).join(' | ')}`);
  expect(!status.ended && status.exact && status.checked[0] === w && status.checked[1] === h,
         `status after the storm: ${JSON.stringify(status)}`);
  expectDrawing(counts.query, status);

  // The drawing on the CPU, velocity layer and all, against the same storm
  // drawn on the CPU (its lines need not be the browser's); else against the
  // literal drawing.
  const reference = await page(w, h, status.drawing === 'cpu' ? '?cpu' : '?literal');
  await reference.key('f');
  await reference.click(2, 200, 200);
  const expected = await afterStorm(reference, 11, counts, '?literal');
  await reference.close();
  const difference = pictureDifference(expected, picture);
  expect(difference === null, difference);
});

await browser.close();
server.close();
process.exit(failed === 0 ? 0 : 1);
