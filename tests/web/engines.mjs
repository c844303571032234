// engines.mjs - the page in every browser engine the tests use, each giving
// the same page object (browser.mjs's PageBase):
//
//   chromium        headless Chromium, WebGL2 in SwiftShader (DevTools protocol)
//   chromium-nogpu  Chromium in a window on Xvfb with no flag about the GPU
//   firefox         Firefox ESR in a window on Xvfb (Marionette, TCP)
//   webkit          WebKitGTK's MiniBrowser in a window on Xvfb (WebKitWebDriver,
//                   W3C WebDriver over HTTP)
//
// Firefox and WebKit have WebGL2 (on llvmpipe) only with a display, so they
// run headful on an Xvfb of the tests' own. Their input goes through the
// protocols' input actions; what a driver cannot send (WebKit's driver
// presses every button as the left one; no driver moves outside the
// viewport) goes to the X server as real input through xdotool. They give
// no console events: a recorder the test server puts first into the page
// keeps the console lines and exceptions, fetched by the page object.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect, createServer } from 'node:net';
import { join } from 'node:path';
import { Browser, PageBase, spawnChild, startXvfb, tempDir } from './browser.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The pointer as the page last saw it, which the drivers' real X input
// waits for (JavaScript run in the page).
export const POINTER_RECORDER = `window.fluidsTestMouse = { events: 0, x: -1, y: -1 };
['mousedown', 'mouseup', 'mousemove'].forEach(function (type) {
  addEventListener(type, function (e) {
    var m = window.fluidsTestMouse;
    m.events++;
    m.x = e.clientX;
    m.y = e.clientY;
  }, true);
});`;

// The recorder: console lines (console.log's apart), exceptions, and the
// pointer, for the drivers to fetch.
const RECORDER = `<script>
(function () {
  var log = window.fluidsTestLog = [], other = window.fluidsTestOther = [];
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      (level === 'log' ? log : other).push(Array.prototype.map.call(arguments, String).join(' '));
      return original.apply(console, arguments);
    };
  });
  addEventListener('error', function (e) { other.push('exception: ' + e.message); });
  addEventListener('unhandledrejection', function (e) { other.push('exception: ' + e.reason); });
  ${POINTER_RECORDER}
})();
</script>
`;

// ---- The engines --------------------------------------------------------------

// Starts the engine; resolves to a browser with newPage(width, height),
// close(), its name (engine), and head: what the test server must put into
// the page for it. Options: screen, the X screen's [width, height] (for
// windows larger than the default screen holds); unpaced, animation frames
// as fast as the page draws them where the engine allows it (Chromium
// without GPU flags and Firefox; headless Chromium always runs so).
export async function launch(engine, { screen = [], unpaced = false } = {}) {
  if (engine === 'chromium') return new Browser();
  const x = await startXvfb(...screen);
  let browser;
  try {
    if (engine === 'chromium-nogpu') {
      browser = new Browser(unpaced ? ['--disable-gpu-vsync', '--disable-frame-rate-limit'] : [],
                            x.display);
    } else if (engine === 'firefox') {
      browser = await Firefox.start(x.display, unpaced ? { 'layout.frame_rate': 0 } : {});
    } else if (engine === 'webkit') {
      browser = await WebKit.start(x.display);
    } else {
      throw new Error(`no engine "${engine}"`);
    }
  } catch (e) {
    await x.close();
    throw e;
  }
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    await x.close();
  };
  return browser;
}

// A port nothing listens on now.
function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

class WebDriverBrowser {
  constructor(display) {
    this.display = display;
    this.head = RECORDER;
  }

  async newPage(width, height, scale = 1) {
    if (scale !== 1) throw new Error(`${this.engine}: no other device pixel ratio than 1`);
    const page = new WebDriverPage(this);
    await page.resize(width, height);
    return page;
  }

  // Runs xdotool on the display.
  xdotool(args) {
    return new Promise((resolve, reject) => {
      execFile('xdotool', args.map(String), { env: { ...process.env, DISPLAY: this.display } },
               (error) => (error ? reject(error) : resolve()));
    });
  }
}

// Firefox through Marionette: TCP, each message "length:json", commands
// [0, id, name, parameters], answers [1, id, error, result].
class Firefox extends WebDriverBrowser {
  static async start(display, extraPrefs = {}) {
    const b = new Firefox(display);
    b.engine = 'firefox';
    // Marionette on a port of its choosing (written into the profile), and
    // nothing fetched from the network.
    b.profile = tempDir('fluids-firefox-');
    const prefs = {
      'marionette.port': 0,
      'browser.shell.checkDefaultBrowser': false,
      'browser.startup.homepage_override.mstone': 'ignore',
      'browser.startup.page': 0,
      'browser.aboutwelcome.enabled': false,
      'datareporting.policy.dataSubmissionEnabled': false,
      'datareporting.healthreport.uploadEnabled': false,
      'toolkit.telemetry.reportingpolicy.firstRun': false,
      'app.update.disabledForTesting': true,
      'app.normandy.enabled': false,
      'services.settings.server': 'data:,',
      'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false,
      'browser.safebrowsing.downloads.enabled': false,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
      'extensions.update.enabled': false,
      'extensions.getAddons.cache.enabled': false,
      'browser.newtabpage.enabled': false,
      'browser.sessionstore.resume_from_crash': false,
      'layout.css.devPixelsPerPx': '1.0',
      ...extraPrefs,
    };
    writeFileSync(join(b.profile, 'user.js'), Object.entries(prefs)
      .map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
    b.child = spawnChild(process.env.FLUIDS_FIREFOX || 'firefox-esr',
                         ['--marionette', '--no-remote', '--new-instance', '--profile', b.profile,
                          'about:blank'],
                         { stdio: ['ignore', 'ignore', 'ignore'],
                           env: { ...process.env, DISPLAY: display, MOZ_CRASHREPORTER_DISABLE: '1' } });
    const portFile = join(b.profile, 'MarionetteActivePort');
    const end = Date.now() + 60000;
    while (!existsSync(portFile) || !readFileSync(portFile, 'utf8').trim()) {
      if (Date.now() > end || b.child.exitCode !== null) throw new Error('Firefox: no Marionette');
      await sleep(50);
    }
    await b.connect(Number(readFileSync(portFile, 'utf8')));
    b.version = (await b.command('WebDriver:NewSession',
                                 { capabilities: { alwaysMatch: {} } })).capabilities.browserVersion;
    return b;
  }

  connect(port) {
    this.next = 1;
    this.pending = new Map();
    return new Promise((resolve, reject) => {
      this.socket = connect(port, '127.0.0.1');
      let buffer = Buffer.alloc(0);
      let greeted = false;
      this.socket.on('error', reject);
      this.socket.on('data', (chunk) => {
        buffer = Buffer.concat([buffer, chunk]);
        for (;;) {
          const colon = buffer.indexOf(58);
          if (colon < 0) return;
          const length = Number(buffer.subarray(0, colon).toString());
          if (buffer.length < colon + 1 + length) return;
          const message = JSON.parse(buffer.subarray(colon + 1, colon + 1 + length).toString());
          buffer = buffer.subarray(colon + 1 + length);
          if (!greeted) {
            greeted = true;
            resolve();
          } else if (Array.isArray(message) && this.pending.has(message[1])) {
            const { resolve: done, reject: fail } = this.pending.get(message[1]);
            this.pending.delete(message[1]);
            if (message[2]) fail(new Error(`${message[2].error}: ${message[2].message}`));
            else done(message[3]);
          }
        }
      });
    });
  }

  command(name, parameters = {}) {
    const id = this.next++;
    const text = JSON.stringify([0, id, name, parameters]);
    this.socket.write(`${Buffer.byteLength(text)}:${text}`);
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      setTimeout(() => {
        if (this.pending.delete(id)) reject(new Error(`${name}: no answer in 60 s`));
      }, 60000).unref();
    });
  }

  navigate(url) { return this.command('WebDriver:Navigate', { url }); }
  async execute(script) {
    return (await this.command('WebDriver:ExecuteScript', { script, args: [] })).value;
  }
  actions(actions) { return this.command('WebDriver:PerformActions', { actions }); }
  releaseActions() { return this.command('WebDriver:ReleaseActions'); }
  setWindowRect(width, height) { return this.command('WebDriver:SetWindowRect', { width, height }); }
  async screenshot() {
    const { value } = await this.command('WebDriver:TakeScreenshot', { full: false, hash: false });
    return Buffer.from(value, 'base64');
  }

  async close() {
    try { await this.command('Marionette:Quit', { flags: ['eForceQuit'] }); } catch { /* gone */ }
    this.socket?.destroy();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 10000);
    await this.child.exited;
    clearTimeout(timer);
  }
}

// WebKitGTK's MiniBrowser through WebKitWebDriver: W3C WebDriver, JSON over
// HTTP.
class WebKit extends WebDriverBrowser {
  static async start(display) {
    const b = new WebKit(display);
    b.engine = 'webkit';
    b.port = await freePort();
    b.child = spawnChild(process.env.FLUIDS_WEBKIT_DRIVER || 'WebKitWebDriver', [`--port=${b.port}`],
                         { stdio: ['ignore', 'ignore', 'ignore'],
                           env: { ...process.env, DISPLAY: display } });
    const end = Date.now() + 30000;
    for (;;) {
      try {
        await b.http('GET', '/status');
        break;
      } catch (e) {
        if (Date.now() > end || b.child.exitCode !== null) throw new Error(`WebKitWebDriver: ${e.message}`);
        await sleep(50);
      }
    }
    const binary = process.env.FLUIDS_MINIBROWSER ||
                   '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
    const session = await b.http('POST', '/session', { capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary, args: ['--automation'] } } } });
    b.session = `/session/${session.sessionId}`;
    b.version = session.capabilities.browserVersion;
    return b;
  }

  http(method, path, body) {
    const data = body === undefined ? '' : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const req = request({ host: '127.0.0.1', port: this.port, path, method,
                            headers: { 'Content-Type': 'application/json; charset=utf-8',
                                       'Content-Length': Buffer.byteLength(data) } }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          let answer;
          try {
            answer = JSON.parse(Buffer.concat(chunks).toString());
          } catch {
            return reject(new Error(`${method} ${path}: HTTP ${res.statusCode}`));
          }
          if (res.statusCode !== 200) {
            return reject(new Error(`${answer.value?.error}: ${answer.value?.message}`));
          }
          resolve(answer.value);
        });
      });
      req.setTimeout(60000, () => req.destroy(new Error(`${method} ${path}: no answer in 60 s`)));
      req.on('error', reject);
      req.end(data);
    });
  }

  navigate(url) { return this.http('POST', `${this.session}/url`, { url }); }
  execute(script) { return this.http('POST', `${this.session}/execute/sync`, { script, args: [] }); }
  actions(actions) { return this.http('POST', `${this.session}/actions`, { actions }); }
  releaseActions() { return this.http('DELETE', `${this.session}/actions`); }
  setWindowRect(width, height) {
    return this.http('POST', `${this.session}/window/rect`, { width, height });
  }
  async screenshot() {
    return Buffer.from(await this.http('GET', `${this.session}/screenshot`), 'base64');
  }

  async close() {
    try { await this.http('DELETE', this.session); } catch { /* gone */ }
    this.child.kill('SIGTERM');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.child.exited;
    clearTimeout(timer);
  }
}

// ---- The page in a WebDriver browser ----------------------------------------

// The WebDriver code points of the keys that are not characters.
const KEYS = { Escape: '\uE00C', Tab: '\uE004', Enter: '\uE007', Backspace: '\uE003',
               ArrowUp: '\uE013', Shift: '\uE008' };
const X_BUTTONS = [1, 2, 3];  // xdotool's numbers of the left, middle, right buttons

// The browser's one window as a page: a new page is the same window at a new
// size and address.
class WebDriverPage extends PageBase {
  constructor(browser) {
    super();
    this.browser = browser;
    this.touchable = false;
    this.held = -1;       // the button held down, -1 when none
    this.heldByX = false; // ... pressed through the X server
    this.origin = null;   // the viewport's top left corner on the screen
  }

  async evaluate(expression) { return this.browser.execute(`return (${expression});`); }

  // Fetches the console lines the recorder kept since the last sync.
  async sync() {
    const [log, other] = await this.browser.execute(
      'return window.fluidsTestLog ? [fluidsTestLog.splice(0), fluidsTestOther.splice(0)] : [[], []];');
    this.log.push(...log);
    this.other.push(...other);
  }

  async navigate(url) {
    this.origin = null;
    await this.browser.navigate(url);
  }

  async close() {
    await this.sync();
    if (this.held >= 0) await this.mouse('mouseReleased', this.held, 0, 0);
    await this.browser.releaseActions();
    await this.browser.navigate('about:blank');
  }

  // The window's size such that the viewport has width by height CSS
  // pixels (the browser's toolbars around it), as near as the window
  // allows; this.width and this.height are the viewport's size then.
  async resize(width, height) {
    const size = 'return [innerWidth, innerHeight, outerWidth, outerHeight];';
    let [w, h, ow, oh] = await this.browser.execute(size);
    for (let k = 0; k < 4 && (w !== width || h !== height); ++k) {
      await this.browser.setWindowRect(Math.max(1, ow + width - w), Math.max(1, oh + height - h));
      // The viewport follows the window asynchronously in some engines.
      const end = Date.now() + 250;
      let now;
      do {
        now = await this.browser.execute(size);
      } while (now[0] === w && now[1] === h && Date.now() < end && (await sleep(10), true));
      if (now[0] === w && now[1] === h) break;  // the window goes no further
      [w, h, ow, oh] = now;
    }
    this.width = w;
    this.height = h;
    this.origin = null;
  }

  async key(key) {
    const value = KEYS[key] ?? key;
    await this.browser.actions([{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value }, { type: 'keyUp', value }] }]);
  }

  // Mouse buttons as GLUT numbers them: 0 left, 1 middle, 2 right. A press
  // the driver cannot send, and every move out of the viewport, goes to the
  // X server instead; so does the rest of a drag that started there.
  async mouse(type, button, x, y) {
    x = Math.floor(x);
    y = Math.floor(y);
    const inside = x >= 0 && y >= 0 && x < this.width && y < this.height;
    const byX = this.held >= 0 ? this.heldByX
                               : this.dragByX || !inside ||
                                 (this.browser.engine === 'webkit' && button !== 0);
    if (type === 'mousePressed') {
      this.held = button;
      this.heldByX = byX;
    } else if (type === 'mouseReleased') {
      this.held = -1;
    }
    if (byX) return this.xMouse(type, button, x, y);
    const action = type === 'mouseMoved' ? { type: 'pointerMove', x, y, origin: 'viewport' }
                                         : { type: type === 'mousePressed' ? 'pointerDown' : 'pointerUp',
                                             button };
    const actions = type === 'mouseMoved' ? [action]
                                          : [{ type: 'pointerMove', x, y, origin: 'viewport' }, action];
    await this.browser.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
                                  actions }]);
  }

  // A drag that ends out of the viewport goes to the X server from its start.
  async drag(button, x0, y0, x1, y1) {
    this.dragByX = !(x1 >= 0 && y1 >= 0 && x1 < this.width && y1 < this.height);
    try {
      await super.drag(button, x0, y0, x1, y1);
    } finally {
      this.dragByX = false;
    }
  }

  // The viewport's top left corner on the screen: where a pointer the X
  // server moved to a known place shows up in the page.
  async viewportOrigin() {
    if (this.origin) return this.origin;
    const [sx, sy, ow, oh, w, h] = await this.browser.execute(
      'return [screenX, screenY, outerWidth, outerHeight, innerWidth, innerHeight];');
    const at = [sx + Math.floor((ow - w) / 2 + w / 2), sy + oh - Math.floor(h / 2)];
    const before = await this.evaluate('fluidsTestMouse.events');
    // Two moves: the pointer may be at the first place already.
    await this.browser.xdotool(['mousemove', at[0] + 1, at[1] + 1, 'mousemove', at[0], at[1]]);
    await this.until(`fluidsTestMouse.events > ${before} && fluidsTestMouse.x >= 0`,
                     'the pointer in the page', 5);
    await sleep(100);
    const { x, y } = await this.evaluate('fluidsTestMouse');
    this.origin = [at[0] - x, at[1] - y];
    return this.origin;
  }

  // Real X input at viewport position (x, y), waited for until the page has
  // seen it (a move that stays outside the window shows nothing).
  async xMouse(type, button, x, y) {
    const [ox, oy] = await this.viewportOrigin();
    const before = await this.evaluate('fluidsTestMouse.events');
    const args = ['mousemove', Math.max(0, ox + x), Math.max(0, oy + y)];
    if (type === 'mousePressed') args.push('mousedown', X_BUTTONS[button]);
    if (type === 'mouseReleased') args.push('mouseup', X_BUTTONS[button]);
    await this.browser.xdotool(args);
    const wait = type === 'mouseMoved' ? 0.3 : 5;
    try {
      await this.until(`fluidsTestMouse.events > ${before}`, `the X ${type}`, wait);
    } catch (e) {
      if (type !== 'mouseMoved') throw e;
    }
  }

  touch() { throw new Error(`${this.browser.engine}: no touch`); }

  screenshot() { return this.browser.screenshot(); }
}
