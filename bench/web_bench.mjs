// web_bench.mjs - frames of the web page as users get them, in every engine
// the tests drive (tests/web/engines.mjs): headless Chromium (WebGL2 in
// SwiftShader), Chromium in a window without GPU flags (no WebGL2: the page
// draws on the CPU), Firefox and WebKit in windows on Xvfb (WebGL2 on
// llvmpipe). Chromium and Firefox run their animation frames unpaced, so a
// frame interval is the page's own cost; WebKit paces them at 60 Hz.
//
// For each engine and drawing (the table DRAWINGS) a fresh browser; in it
// the page at each size (SIZES; device pixels, at two device pixels a CSS
// pixel where the engine can emulate that), reloaded, and each layer
// setting of the desktop frame benchmark (LAYERS) paused and simulating,
// the desktop benchmark's scene reached by real input. A case is timed over
// a stretch of wall time after a warm-up: the mean frame interval (wall time
// over frames) and the mean time spent in the page's animation frame
// callback, timed by a wrapper of window.requestAnimationFrame the bench
// puts into the loaded page (the program's loop asks for every frame anew
// through the global function). Also the first picture (navigation to the
// first frame in the browser just started), the page's size, and the
// report's cost: simulating with the report on, its panel closed and open,
// against the same console.log calls of the same lines from a plain page
// (the console's own handling). Prints markdown tables; never fails on
// speed.
//
//   node bench/web_bench.mjs PAGE_DIR [--quick] [--report] [--engines=a,b]
//                                     [--drawings=a,b] [--seconds=S]
//
// --quick times each case for a quarter of the time and only at 512 by 512;
// --report times the report only; --engines and --drawings take names from
// ENGINES and DRAWINGS.
import { execFileSync } from 'node:child_process';
import { statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { serve, tempDir } from '../tests/web/browser.mjs';
import { launch, POINTER_RECORDER } from '../tests/web/engines.mjs';

const ENGINES = ['chromium', 'chromium-nogpu', 'firefox', 'webkit'];

// The drawings by the page's address. A word the page does not know is
// ignored by it: such a drawing comes out as one already timed in the engine
// (the status's "drawing" tells) and is not timed again. `sizes` limits a
// slow drawing to the first sizes.
const DRAWINGS = [
  { name: 'default', query: '' },
  { name: 'webgl', query: '?webgl' },
  { name: 'cpu', query: '?cpu' },
  { name: 'literal', query: '?literal', sizes: 1 },
];

// Device pixels; css and scale where the engine emulates a device pixel
// ratio (Chromium), else the device size at one device pixel a CSS pixel.
const SIZES = [
  { name: '512x512', width: 512, height: 512 },
  { name: '1920x1080', width: 1920, height: 1080 },
  { name: '2560x1600', width: 2560, height: 1600, scale: 2 },
];

// The desktop frame benchmark's layer settings: the keys from the page's
// initial layers, and whether the scene is there.
const LAYERS = [
  { name: 'empty fields, initial layers', scene: false, keys: [] },
  { name: 'density over much of the grid, initial layers', scene: true, keys: [] },
  { name: '+ velocity layer (v)', scene: true, keys: ['v'] },
  { name: '+ grid layer (g) instead', scene: true, keys: ['g'] },
  { name: 'all four layers', scene: true, keys: ['v', 'g'] },
];

// The goals a mean frame interval is held to (milliseconds), and WebKit's
// pace: at 60 Hz a frame is 16.7 ms; within 5 % of that counts as kept.
const GOALS = { paused512: 5, pausedHD: 16, simulating512: 10, paced: 1000 / 60 * 1.05 };

const args = process.argv.slice(2);
const pageDir = args.find((a) => !a.startsWith('--'));
const option = (name) => args.find((a) => a.startsWith(`--${name}=`))?.split('=')[1];
if (!pageDir) {
  console.error('usage: node bench/web_bench.mjs PAGE_DIR [--quick] [--engines=a,b] ' +
                '[--drawings=a,b] [--seconds=S]');
  process.exit(2);
}
const quick = args.includes('--quick');
const reportOnly = args.includes('--report');
const seconds = Number(option('seconds') || (quick ? 0.25 : 1));
const engines = option('engines')?.split(',') ?? ENGINES;
const drawings = DRAWINGS.filter((d) => !option('drawings') || option('drawings').split(',').includes(d.name));
const sizes = quick ? SIZES.slice(0, 1) : SIZES;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the bench puts into every page (before the page's own scripts): the
// pointer as the page last saw it, which the WebDriver engines' real X input
// waits for. No console recorder: its copies would add to the report's cost.
const HEAD = `<script>
${POINTER_RECORDER}
</script>
`;

// The timer of the page's frame callbacks, put into the loaded page: each
// callback's start and the time spent in it, while on.
const TIMER = `(() => {
  if (window.fluidsBench) return;
  const b = window.fluidsBench = { on: false, starts: [], busy: 0 };
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((time) => {
    const start = performance.now();
    try {
      callback(time);
    } finally {
      if (b.on) {
        b.starts.push(start);
        b.busy += performance.now() - start;
      }
    }
  });
})()`;

// The mean frame interval and mean callback time (ms) over `seconds` of
// wall time after a warm-up, and at least 5 frames.
async function measure(p) {
  await sleep(Math.max(200, seconds * 300));
  await p.evaluate('(fluidsBench.starts = [], fluidsBench.busy = 0, fluidsBench.on = true)');
  const end = Date.now() + 30000;
  await sleep(seconds * 1000);
  while ((await p.evaluate('fluidsBench.starts.length')) < 6 && Date.now() < end) await sleep(50);
  const { starts, busy } = await p.evaluate('(fluidsBench.on = false, fluidsBench)');
  const n = starts.length;
  return { interval: (starts[n - 1] - starts[0]) / (n - 1), callback: busy / n, frames: n };
}

// The desktop benchmark's scene, paused, in a page of any size: 25 density
// sources by right clicks, a drag of the left button, the fixed source, 40
// single steps. Places are those of a 512 by 512 window, stretched.
async function scene(p) {
  const sx = p.width / 512, sy = p.height / 512;
  let seed = 7;
  const at = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return 40 + (seed % 431);
  };
  for (let k = 0; k < 25; ++k) await p.click(2, at() * sx, at() * sy);
  await p.mouse('mouseMoved', 0, 100 * sx, 400 * sy);
  await p.mouse('mousePressed', 0, 100 * sx, 400 * sy);
  for (let k = 1; k <= 20; ++k) await p.mouse('mouseMoved', 0, (100 + 15 * k) * sx, (400 - 12 * k) * sy);
  await p.mouse('mouseReleased', 0, 400 * sx, 160 * sy);
  await p.key('f');
  for (let k = 0; k < 40; ++k) {
    await p.key(' ');
    await p.frames(1);
  }
}

// Keys that toggle the layers from one setting to the next.
const toggles = (from, to) => [...from.filter((k) => !to.includes(k)), ...to.filter((k) => !from.includes(k))];

// The page at a size, loaded afresh and timed; paused, reached by key s
// (the page starts simulating). Resolves to the page's size as it took it.
async function openAt(p, url, size) {
  const chromium = typeof p.send === 'function';
  const scale = chromium ? size.scale || 1 : 1;
  await p.resize(size.width / scale, size.height / scale, scale);
  // The first frame follows the drawing's check at the new size: slow in
  // software at the largest sizes.
  await p.navigate(url);
  await p.until('typeof window.fluidsFirstFrame === "number"', 'the first frame', 180);
  await p.evaluate(TIMER);
  await p.key('s');
  const { width, height } = await p.status();
  return { width, height, scale };
}

// Every layer setting at one size, paused and then simulating: { name:
// { paused, simulating } }.
async function layerCases(p) {
  const results = {};
  for (const l of LAYERS) results[l.name] = {};
  results[LAYERS[0].name].paused = await measure(p);
  await p.key('s');
  results[LAYERS[0].name].simulating = await measure(p);
  await p.key('s');
  await scene(p);
  let keys = [];
  const rest = LAYERS.slice(1);
  for (const state of ['paused', 'simulating']) {
    if (state === 'simulating') await p.key('s');
    for (const l of state === 'paused' ? rest : [...rest].reverse()) {
      for (const k of toggles(keys, l.keys)) await p.key(k);
      keys = l.keys;
      results[l.name][state] = await measure(p);
    }
  }
  return results;
}

// The report's cost at 512 by 512 with the scene, simulating: without the
// report, with it and the panel closed and open, with console.log doing
// nothing (the page's own share), and the plain page that makes the same
// console.log calls of the same lines in each animation frame.
async function reportCases(p, url, plainUrl) {
  const r = {};
  await openAt(p, url, SIZES[0]);
  await scene(p);
  await p.key('s');
  r['simulating, no report'] = await measure(p);
  await p.key('c');
  r['report on, panel closed'] = await measure(p);
  await p.key('p');
  r['report on, panel open'] = await measure(p);
  const text = await p.evaluate('document.getElementById("report-text").textContent');
  await p.key('p');
  await p.evaluate('(console.log = function () {}, 0)');
  r['report on, console.log doing nothing'] = await measure(p);
  const lines = text.split('\n').slice(0, -1);
  writeFileSync(join(plainDir, 'plain.html'), `<!doctype html><html><head></head><body><script>
const lines = ${JSON.stringify(lines)};
(function frame() {
  for (let k = 0; k < lines.length; ++k) console.log(lines[k]);
  requestAnimationFrame(frame);
})();
window.fluidsFirstFrame = performance.now();
</script></body></html>`);
  // Not the simulator: no drawing to wait for, only its first frame.
  await p.navigate(plainUrl);
  await p.until('typeof window.fluidsFirstFrame === "number"', 'the plain page');
  await p.evaluate(TIMER);
  r['plain page, the same console.log calls'] = await measure(p);
  return r;
}

// ---- The run ------------------------------------------------------------------

const ms = (x) => (x === undefined || !Number.isFinite(x) ? '–' : x.toFixed(x < 10 ? 2 : 1));
const cell = (m) => (m ? `${ms(m.interval)} (${ms(m.callback)})` : '–');
const row = (cells) => `| ${cells.join(' | ')} |`;
const out = (text) => console.log(text);
const progress = (text) => console.error(`${((Date.now() - started) / 1000).toFixed(0)} s: ${text}`);

const files = ['fluids.html', 'fluids.js', 'fluids.wasm'].map((f) => statSync(join(pageDir, f)).size);
let cpu = cpus()[0]?.model || '?';
try {
  cpu = execFileSync('lscpu', { encoding: 'utf8' }).match(/^Model name:\s*(.*)$/m)?.[1] || cpu;
} catch { /* no lscpu */ }
const started = Date.now();
out(`# web_bench, ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC`);
out('');
out(`Machine: ${cpu}, ${cpus().length} cores. Page: ${files.reduce((a, b) => a + b)} bytes ` +
    `(html ${files[0]}, js ${files[1]}, wasm ${files[2]}). Each case ${seconds} s after a warm-up; ` +
    'cells are the mean frame interval and, in brackets, the mean time in the frame callback, in ms. ' +
    `Load average at the start ${loadavg()[0].toFixed(1)}.`);

const plainDir = tempDir('fluids-bench-');
const goals = [];
const reports = [];
for (const engine of engines) {
  const timed = new Map();  // drawing as the page names it -> the table's name
  for (const d of drawings) {
    let browser;
    try {
      browser = await launch(engine, { screen: [2700, 1900], unpaced: true });
      const server = await serve(pageDir, HEAD);
      const plain = await serve(plainDir, HEAD);
      const url = server.url() + 'fluids.html' + d.query;
      try {
        const p = await browser.newPage(512, 512);
        if (typeof p.send === 'function') await p.send('Runtime.disable');  // no DevTools console
        if (!browser.version && typeof browser.send === 'function') {
          browser.version = (await browser.send('Browser.getVersion')).product;
        }
        await p.open(url);
        const firstPicture = await p.evaluate('window.fluidsFirstFrame');
        const status = await p.status();
        const drawing = status.drawing + (status.chosen ? ` (chosen: ${status.chosen})` : '');
        if (timed.has(drawing)) {
          out(`\n${engine}, ${d.name}: the page draws as with ${timed.get(drawing)} (${drawing}); not timed again`);
          continue;
        }
        timed.set(drawing, d.name);
        const results = [];
        const shown = [];
        for (const size of reportOnly ? [] : sizes.slice(0, d.sizes || sizes.length)) {
          let label = size.name;
          try {
            const got = await openAt(p, url, size);
            label = `${got.width}x${got.height}` + (got.scale !== 1 ? ` (DPR ${got.scale})` : '');
            results.push(await layerCases(p));
          } catch (e) {
            // The other sizes are still timed.
            out(`\n${engine}, ${d.name}, ${size.name}: FAILED ${e.message}`);
            label += ': failed';
            results.push(null);
          }
          shown.push(label);
          progress(`${engine} ${d.name} ${size.name}`);
        }
        out(`\n## ${engine} (${browser.version || '?'}), drawing ${d.name}: ${drawing}, ` +
            `first picture ${ms(firstPicture)} ms after navigation`);
        if (reportOnly) {
          reports.push([engine, drawing, await reportCases(p, url, plain.url() + 'plain.html')]);
          continue;
        }
        out('');
        out(row(['layer setting', 'state', ...shown]));
        out(row(['---', '---', ...shown.map(() => '---:')]));
        for (const l of LAYERS) {
          for (const state of ['paused', 'simulating']) {
            out(row([l.name, state, ...results.map((r) => cell(r?.[l.name][state]))]));
          }
        }
        // The goals, by the mean frame interval (WebKit: its pace).
        const worst = (r, state) => r ? Math.max(...LAYERS.map((l) => r[l.name][state].interval)) : undefined;
        const all = (r) => r?.['all four layers'].simulating.interval;
        const paced = engine === 'webkit';
        const check = (value, goal) => (value === undefined ? '–'
          : `${value <= (paced ? GOALS.paced : goal) ? 'yes' : 'no'} (${ms(value)})`);
        goals.push(row([engine, `${d.name}: ${drawing}`, check(worst(results[0], 'paused'), GOALS.paused512),
                        check(worst(results[1], 'paused'), GOALS.pausedHD),
                        check(all(results[0]), GOALS.simulating512), ms(firstPicture)]));
        if (d.name === drawings[0].name) {
          const r = await reportCases(p, url, plain.url() + 'plain.html');
          reports.push([engine, drawing, r]);
        }
      } finally {
        server.close();
        plain.close();
      }
    } catch (e) {
      out(`\n${engine}, ${d.name}: FAILED ${e.stack || e.message}`);
    } finally {
      await browser?.close();
    }
  }
}

if (goals.length) out('\n## Goals (mean frame interval, ms; WebKit: its 60 Hz pace, 17.5 ms)\n');
if (goals.length) out(row(['engine', 'drawing', `paused 512x512 < ${GOALS.paused512}`, `paused 1920x1080 < ${GOALS.pausedHD}`,
         `simulating, all layers, 512x512 < ${GOALS.simulating512}`, 'first picture ms']));
if (goals.length) out(row(['---', '---', '---', '---', '---', '---:']));
for (const g of goals) out(g);
if (reports.length) {
  out('\n## The report at 512x512, simulating the scene (interval (callback) ms)\n');
  const names = Object.keys(reports[0][2]);
  out(row(['case', ...reports.map(([e, d]) => `${e}, ${d}`)]));
  out(row(['---', ...reports.map(() => '---:')]));
  for (const n of names) out(row([n, ...reports.map(([, , r]) => cell(r[n]))]));
}
out(`\n${((Date.now() - started) / 1000).toFixed(0)} s in all; load average at the end ` +
    `${loadavg()[0].toFixed(1)}.`);
process.exit(0);
