// browser.mjs - Chromium driven over the DevTools protocol (on a pipe: no
// port, no WebSocket), headless or in a window on a display; a static HTTP
// server for the page; what every engine's page object shares (PageBase).
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { inflateSync } from 'node:zlib';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// Serves the files of dir on 127.0.0.1 at a free port; resolves to the
// server, whose url() is the base URL. With `head`, that text goes first
// into the head of every HTML file (a script the tests need before the
// page's own ones).
export function serve(dir, head = '') {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    try {
      let body = readFileSync(join(dir, path));
      if (head && extname(path) === '.html') {
        body = Buffer.from(body.toString().replace(/<head>/i, (h) => h + head));
      }
      res.writeHead(200, { 'Content-Type': TYPES[extname(path)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    server.url = () => `http://127.0.0.1:${server.address().port}/`;
    resolve(server);
  }));
}

// What the tests' processes leave behind (children, profiles), undone on
// every way out: a normal exit, an exception, a signal, a time limit.
const leftovers = new Set();
export function leave(undo) {
  leftovers.add(undo);
  return () => leftovers.delete(undo);
}
function cleanUp() {
  for (const undo of [...leftovers].reverse()) {
    try { undo(); } catch { /* already gone */ }
  }
  leftovers.clear();
}
process.on('exit', cleanUp);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => process.exit(1));
}

// Ends the process with status 1 after `seconds`, cleaning up first: a
// test that hangs fails on its own before CTest's time limit kills it (and
// would leave its browsers running).
export function timeLimit(seconds) {
  setTimeout(() => {
    console.log(`FAILED  the time limit of ${seconds} s passed`);
    process.exit(1);
  }, seconds * 1000).unref();
}

// A child process that is killed with the tests, and a temporary directory
// removed with them.
export function spawnChild(command, args, options) {
  const child = spawn(command, args, options);
  const forget = leave(() => child.kill('SIGKILL'));
  child.on('exit', forget);
  child.exited = new Promise((resolve) => child.on('exit', resolve));
  return child;
}
export function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  leave(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A private X server (Xvfb, at the first free display it finds itself) for
// the browsers that need a display for WebGL2; resolves to its DISPLAY.
export async function startXvfb(width = 2400, height = 1800) {
  const child = spawnChild('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`,
                                    '-nolisten', 'tcp', '-noreset'],
                           { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let text = '';
  child.stderr.on('data', (d) => { text += d; });
  const display = await new Promise((resolve, reject) => {
    let number = '';
    child.stdio[3].on('data', (d) => {
      number += d;
      if (number.includes('\n')) resolve(':' + number.trim());
    });
    child.on('exit', () => reject(new Error(`Xvfb ended: ${text}`)));
  });
  return { display, close: () => { child.kill('SIGTERM'); return child.exited; } };
}

// Chromium with a fresh profile, talking the DevTools protocol on
// descriptors 3 (to it) and 4 (from it), messages ended by NUL bytes.
// Headless with WebGL2 in software (SwiftShader), unless `display` names an
// X display: then in a window there, with no flag about the GPU or WebGL, as
// a user without a GPU has it.
export class Browser {
  constructor(extraArgs = [], display = null) {
    this.engine = display ? 'chromium-nogpu' : 'chromium';
    this.profile = tempDir('fluids-chromium-');
    const args = [
      '--no-sandbox', '--remote-debugging-pipe',
      `--user-data-dir=${this.profile}`, '--no-first-run', '--no-default-browser-check',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-extensions', '--disable-default-apps', '--mute-audio', '--password-store=basic',
      ...(display ? [] : ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                          '--disable-gpu-vsync', '--disable-frame-rate-limit',
                          '--force-device-scale-factor=1']),
      'about:blank', ...extraArgs];
    const env = { ...process.env };
    if (display) env.DISPLAY = display;
    this.child = spawnChild(process.env.FLUIDS_CHROMIUM || 'chromium', args,
                            { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], env });
    this.stderr = '';
    this.child.stderr.on('data', (d) => { this.stderr += d; });
    this.next = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffer = Buffer.alloc(0);
    this.child.stdio[4].on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const message = JSON.parse(buffer.subarray(0, end).toString());
        buffer = buffer.subarray(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const { resolve, reject } = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(JSON.stringify(message.error)));
          else resolve(message.result);
        } else if (message.method) {
          for (const l of this.listeners) l(message);
        }
      }
    });
    // A pipe the browser closed is not an error of the tests' own.
    this.child.stdio[3].on('error', () => {});
    this.exited = this.child.exited;
  }

  send(method, params = {}, sessionId) {
    const id = this.next++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      setTimeout(() => {
        if (this.pending.delete(id)) reject(new Error(`${method}: no answer in 60 s`));
      }, 60000).unref();
    });
  }

  on(listener) { this.listeners.push(listener); }

  // A new tab at width x height CSS pixels, `scale` device pixels a CSS
  // pixel; resolves to a Page.
  async newPage(width, height, scale = 1) {
    // Only the page in front gets animation frames: one page at a time,
    // each in a window of its own.
    const { targetId } = await this.send('Target.createTarget',
                                         { url: 'about:blank', newWindow: true });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    await page.init(width, height, scale);
    return page;
  }

  async close() {
    try { await this.send('Browser.close'); } catch { /* gone already */ }
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
    rmSync(this.profile, { recursive: true, force: true });
  }
}

const STATUS = 'JSON.parse(UTF8ToString(Module._fluids_status()))';

// What a page is to the tests in every engine: its standard output (log)
// and other console messages and exceptions (other), waiting for page
// state, frames and lines, clicks and drags, pictures. An engine's page
// gives evaluate, key, mouse, resize, screenshot, navigate and close, and
// sync when its console lines are fetched rather than pushed.
export class PageBase {
  constructor() {
    this.log = [];      // console.log lines: standard output
    this.other = [];    // every other console message and exception
  }

  async sync() {}

  // Resolves once the expression (in the page) is true.
  async until(expression, what, seconds = 30) {
    const end = Date.now() + seconds * 1000;
    while (!(await this.evaluate(expression))) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 10));
    }
  }

  status() { return this.evaluate(STATUS); }

  // Waits until the program has drawn n more frames than now.
  async frames(n = 2) {
    const start = (await this.status()).frames;
    await this.until(`${STATUS}.frames >= ${start + n}`, `${n} frames`, 30);
  }

  // Opens the page and waits for its choice of drawing (the first frames
  // are drawn on the CPU while WebGL is prepared and timed).
  async open(url) {
    await this.navigate(url);
    await this.until('typeof window.fluidsFirstFrame === "number"', 'the first frame');
    await this.settled();
  }

  // Waits until the page has chosen its drawing at this size and layers,
  // and drawn a frame with it.
  settled() {
    return this.until(`(({ chosen, drawing }) => chosen !== "pending" && ` +
                      `(chosen === "cpu") === (drawing === "cpu"))(${STATUS})`,
                      'the choice of drawing');
  }

  // Resolves once count lines of standard output start with prefix.
  async lines(prefix, count, seconds = 30) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      await this.sync();
      if (this.log.filter((l) => l.startsWith(prefix)).length >= count) return;
      if (Date.now() > end) throw new Error(`timed out waiting for line ${count} "${prefix}"`);
      await new Promise((r) => setTimeout(r, 10));
    }
  }

  // Standard output as the program wrote it (up to the latest sync).
  output() { return this.log.map((l) => l + '\n').join(''); }

  async click(button, x, y) {
    await this.mouse('mousePressed', button, x, y);
    await this.mouse('mouseReleased', button, x, y);
  }
  async drag(button, x0, y0, x1, y1) {
    await this.mouse('mouseMoved', button, x0, y0);
    await this.mouse('mousePressed', button, x0, y0);
    await this.mouse('mouseMoved', button, x1, y1);
    await this.mouse('mouseReleased', button, x1, y1);
  }
  async tap(x, y) {
    await this.touch('touchStart', [[x, y]]);
    await this.touch('touchEnd', []);
  }

  // The page's pixels as shown, RGB rows from the top, after the next
  // frame: the program draws it and then holds until the picture is taken
  // (a screenshot would wait for the frames in progress).
  async picture() {
    await this.evaluate('Module._fluids_hold_after(1)');
    await this.until(`${STATUS}.held`, 'the held frame');
    try {
      return decodePng(await this.screenshot());
    } finally {
      await this.evaluate('Module._fluids_hold_after(-1)');
    }
  }
}

// One Chromium tab: console lines as the protocol reports them, input,
// size and screenshots.
export class Page extends PageBase {
  constructor(browser, sessionId, targetId) {
    super();
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.touchable = true;
    browser.on((m) => {
      if (m.sessionId !== sessionId) return;
      if (m.method === 'Runtime.consoleAPICalled') {
        const text = m.params.args.map((a) => a.value ?? a.description ?? '').join(' ');
        (m.params.type === 'log' ? this.log : this.other).push(text);
      } else if (m.method === 'Runtime.exceptionThrown') {
        this.other.push('exception: ' + JSON.stringify(m.params.exceptionDetails));
      }
    });
  }

  send(method, params) { return this.browser.send(method, params, this.sessionId); }

  close() { return this.browser.send('Target.closeTarget', { targetId: this.targetId }); }

  async init(width, height, scale) {
    await this.send('Runtime.enable');
    await this.send('Page.enable');
    await this.resize(width, height, scale);
  }

  async resize(width, height, scale = this.scale) {
    this.width = width;
    this.height = height;
    this.scale = scale;
    await this.send('Emulation.setDeviceMetricsOverride',
                    { width, height, deviceScaleFactor: scale, mobile: false });
  }

  async evaluate(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(`${expression}: ${JSON.stringify(r.exceptionDetails)}`);
    return r.result.value;
  }

  navigate(url) { return this.send('Page.navigate', { url }); }

  async key(key) {
    const text = key.length === 1 ? key : undefined;
    const codes = { Escape: 27, ' ': 32 };
    const keyCode = codes[key] ?? key.toUpperCase().charCodeAt(0);
    const base = { key, text, unmodifiedText: text, windowsVirtualKeyCode: keyCode,
                   modifiers: key.length === 1 && key !== key.toLowerCase() ? 8 : 0 };
    await this.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', ...base });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  }

  // Mouse buttons as GLUT numbers them: 0 left, 1 middle, 2 right.
  async mouse(type, button, x, y) {
    const name = ['left', 'middle', 'right'][button];
    const bits = [1, 4, 2][button];
    await this.send('Input.dispatchMouseEvent', {
      type, x, y, button: type === 'mouseMoved' ? (this.held ? name : 'none') : name,
      buttons: type === 'mouseReleased' ? 0 : (type === 'mousePressed' || this.held ? bits : 0),
      clickCount: type === 'mouseMoved' ? 0 : 1 });
    if (type === 'mousePressed') this.held = true;
    if (type === 'mouseReleased') this.held = false;
  }

  // A screen with touch (up to `fingers` at once).
  enableTouch(fingers = 2) {
    return this.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: fingers });
  }

  // Fingers: touchStart, touchMove or touchEnd with the fingers then on
  // the screen, [x, y] each (CSS pixels), numbered by their place.
  async touch(type, fingers) {
    await this.send('Input.dispatchTouchEvent',
                    { type, touchPoints: fingers.map(([x, y], id) => ({ x, y, id })) });
  }

  async screenshot() {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png', fromSurface: true });
    return Buffer.from(data, 'base64');
  }
}

// An 8-bit RGB or RGBA PNG, non-interlaced, as { width, height, rgb }.
export function decodePng(png) {
  let pos = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < png.length) {
    const length = png.readUInt32BE(pos);
    const type = png.toString('ascii', pos + 4, pos + 8);
    const data = png.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0 || (data[9] !== 2 && data[9] !== 6)) {
        throw new Error('unexpected PNG format');
      }
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 255;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let k = 0; k < width * height; ++k) out.copy(rgb, k * 3, k * channels, k * channels + 3);
  return { width, height, rgb };
}
