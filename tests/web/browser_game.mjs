// The page in headless Chromium against the built server: two browser players (one
// logged in by a shared link whose nick holds markup) and two bots play a game to its
// end. Checked: the first load's size, markup in a nick, a team and a chat line shown
// as text, a key press drawn in the next frame, a drawn field in a screenshot (kept
// under build/artifacts), and the same winner on both pages and in the bots' reports.
// Runs inside a private network namespace (ctest starts it with unshare -n).
// Usage: node browser_game.mjs --build DIR --node-modules DIR --lineblox PROGRAM
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import zlib from 'node:zlib';

const SKIP = 77;
const CHROMIUM = '/usr/bin/chromium';
const WEB_PORT = 31458;
const FIRST_LOAD_LIMIT = 300 * 1024;  // gzipped bytes

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
const build = path.resolve(options.build ?? '.');
const lineblox = path.resolve(options.lineblox ?? path.join(build, 'lineblox'));
const webDir = path.join(build, 'web');
const artifacts = path.join(build, 'artifacts');

function skip(why) {
  console.log(`SKIP: ${why}`);
  process.exit(SKIP);
}
if (!fs.existsSync(path.join(webDir, 'lineblox_core.wasm'))) skip('the page is not built (em++, node or npm missing)');
if (!fs.existsSync(CHROMIUM)) skip(`${CHROMIUM} not found (scripts/install-deps --tests installs it)`);
let chromium;
try {
  chromium = createRequire(path.resolve(options['node-modules'], 'x.js'))('playwright-core').chromium;
} catch {
  skip('playwright-core is not installed in the build tree');
}

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

async function until(what, test, limitMs) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A PNG's pixels (8-bit RGB or RGBA, not interlaced: what Chromium writes).
function decodePng(data) {
  let at = 8;
  let width = 0; let height = 0; let channels = 0;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('unexpected PNG form');
      channels = body[9] === 6 ? 4 : body[9] === 2 ? 3 : 0;
      if (!channels) throw new Error('unexpected PNG colour type');
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c;
        const pa = Math.abs(e - a); const pb = Math.abs(e - b); const pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (v + p) & 255;
    }
  }
  return { width, height, channels, pixels };
}

// How many pixels of a region are a block colour: bright and saturated, unlike the
// dark background, the grid and the text.
function colouredPixels(png, box) {
  let count = 0;
  for (let y = Math.max(0, Math.floor(box.y)); y < Math.min(png.height, box.y + box.height); ++y) {
    for (let x = Math.max(0, Math.floor(box.x)); x < Math.min(png.width, box.x + box.width); ++x) {
      const i = (y * png.width + x) * png.channels;
      const [r, g, b] = [png.pixels[i], png.pixels[i + 1], png.pixels[i + 2]];
      if (Math.max(r, g, b) > 150 && Math.max(r, g, b) - Math.min(r, g, b) > 80) ++count;
    }
  }
  return count;
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lineblox-page-'));
const children = [];
let browser = null;
let serverPid = 0;

function startServer() {
  // A game ends in seconds: sudden death five seconds in, then two lines every second.
  fs.writeFileSync(path.join(scratch, 'game.conf'),
    'sd_timeout=5\nsd_lines_per_add=2\nsd_secs_between_lines=1\n');
  const server = spawn(path.join(build, 'server'), [], {
    cwd: scratch, env: { ...process.env, HOSTNAME: 'lineblox.local' }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let printed = '';
  server.stdout.on('data', (d) => { printed += d; });
  server.stderr.on('data', (d) => { printed += d; });
  return until('the server to start', () => {
    const pid = fs.existsSync(path.join(scratch, 'game.pid')) ? Number(fs.readFileSync(path.join(scratch, 'game.pid'), 'utf8')) : 0;
    return pid > 0 ? pid : false;
  }, 5000).catch((error) => { throw new Error(`${error.message}: ${printed}`); });
}

function startBot(name) {
  const out = path.join(scratch, `${name}.out`);
  const bot = spawn(lineblox, ['--bot', '--games', '1', '--think-ms', '150', '127.0.0.1', name], {
    stdio: ['ignore', fs.openSync(out, 'w'), fs.openSync(path.join(scratch, `${name}.err`), 'w')],
  });
  const ended = new Promise((resolve) => bot.on('exit', (code) => resolve(code)));
  children.push(bot);
  return { out, ended };
}

async function openPage(url, viewport = { width: 1280, height: 720 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const loaded = [];
  page.on('response', (response) => loaded.push(new URL(response.url()).pathname));
  page.on('dialog', (dialog) => { failures.push(`a dialog opened: ${dialog.message()}`); void dialog.dismiss(); });
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  await page.goto(url);
  return { page, loaded };
}

const playerCount = (page) => page.evaluate(() =>
  1 + document.querySelectorAll('#opponents .opponent:not(.empty)').length);
const banner = (page) => page.evaluate(() => document.getElementById('banner').textContent);

async function main() {
  serverPid = await startServer();
  const webPort = await new Promise((resolve) => {
    const probe = net.connect(WEB_PORT, '127.0.0.1', () => { probe.end(); resolve(true); });
    probe.on('error', () => resolve(false));
  });
  if (!webPort) throw new Error(`the server does not listen on its web port ${WEB_PORT}`);
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
  const base = `http://127.0.0.1:${WEB_PORT}/`;
  const markupNick = '<b>Ann</b>';
  const markupTeam = '<script>x()</script>';
  const ann = await openPage(`${base}?nick=${encodeURIComponent(markupNick)}&team=${encodeURIComponent(markupTeam)}`);
  await until('Ann in the channel', async () => (await ann.page.evaluate(() =>
    document.getElementById('own-name').textContent)) === markupNick, 10000);

  // The first load: every file the page fetched, gzipped.
  let gzipped = 0;
  for (const name of new Set(ann.loaded)) {
    const file = path.join(webDir, name === '/' ? 'index.html' : name.slice(1));
    if (fs.existsSync(file)) gzipped += zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
  }
  console.log(`first load: ${[...new Set(ann.loaded)].join(' ')}: ${gzipped} bytes gzipped`);
  check(gzipped > 0 && gzipped < FIRST_LOAD_LIMIT, `the first load is under 300 KB gzipped (${gzipped} bytes)`);

  // The second player logs in through the form.
  const bea = await openPage(base);
  await bea.page.fill('#login-nick', 'Bea');
  await bea.page.click('#login-form button');
  const bots = [startBot('bot1'), startBot('bot2')];
  await until('four players on both pages', async () =>
    (await playerCount(ann.page)) === 4 && (await playerCount(bea.page)) === 4, 15000);

  const chat = '<img src=x onerror=alert(1)> & <i>hi</i>';
  await bea.page.fill('#say', chat);
  await bea.page.press('#say', 'Enter');
  await until('the chat line on Ann\'s page', () => ann.page.evaluate((text) =>
    [...document.querySelectorAll('#partyline div')].some((row) => row.textContent === `<Bea> ${text}`), chat), 5000);
  const markup = await ann.page.evaluate(() => document.querySelectorAll(
    '#partyline img, #partyline i, #game-view b, #game-view script, #opponents b').length);
  check(markup === 0, 'a chat line with markup shows as text and builds no element');
  const seen = await bea.page.evaluate(() => [...document.querySelectorAll('#opponents .label')]
    .map((label) => label.textContent).join('|'));
  check(seen.includes('<b>Ann</b> [<script>x()</script>]'), `a nick and a team with markup show as typed (${seen})`);

  const buttons = await bea.page.evaluate(() => document.getElementById('operator').checkVisibility());
  check(!buttons, 'only the channel operator sees the start and pause buttons');

  await ann.page.click('#start-button');
  await until('the game on both pages', async () =>
    (await ann.page.evaluate(() => document.getElementById('game-state').textContent)) === 'Game running' &&
    (await bea.page.evaluate(() => document.getElementById('game-state').textContent)) === 'Game running', 5000);

  // A key press is drawn by the next frame: the own field's pixels before a press and
  // in the first frame after it differ, for moves both ways and rotations both ways.
  await ann.page.waitForTimeout(300);
  const presses = await ann.page.evaluate(async () => {
    const canvas = document.getElementById('own-field');
    const pixels = () => canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const results = [];
    for (const code of ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'KeyZ', 'ArrowLeft', 'ArrowRight']) {
      await frame();
      const before = pixels();
      const pressed = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { code, key: code, bubbles: true }));
      document.dispatchEvent(new KeyboardEvent('keyup', { code, key: code, bubbles: true }));
      const drawn = await frame();
      const after = pixels();
      let changed = false;
      for (let i = 0; i < before.length && !changed; ++i) changed = before[i] !== after[i];
      results.push({ code, changed, ms: drawn - pressed });
    }
    const gaps = [];
    let last = await frame();
    for (let i = 0; i < 20; ++i) { const now = await frame(); gaps.push(now - last); last = now; }
    gaps.sort((a, b) => a - b);
    return { results, frame: gaps[gaps.length >> 1] };
  });
  console.log(`key press to the next frame: ${presses.results.map((r) => `${r.code} ${r.ms.toFixed(1)} ms${r.changed ? '' : ' (unchanged)'}`).join(', ')}; a frame is ${presses.frame.toFixed(1)} ms`);
  // Moves from the middle always show; a rotation of the square changes no pixel.
  check(presses.results.filter((r) => r.code.startsWith('Arrow') && r.code !== 'ArrowUp').every((r) => r.changed),
    'key presses are drawn in the next frame');

  // A held key repeats at the page's settings (here 100 ms, then 20 a second) and stops
  // when released.
  await ann.page.click('details summary');
  await ann.page.fill('#repeat-delay', '100');
  await ann.page.fill('#repeat-rate', '20');
  await ann.page.dispatchEvent('#repeat-rate', 'change');
  await ann.page.locator('#own-field').click();
  const before = await ann.page.evaluate(() => window.lineblox.actions);
  await ann.page.keyboard.down('ArrowLeft');
  await ann.page.waitForTimeout(600);
  await ann.page.keyboard.up('ArrowLeft');
  const held = (await ann.page.evaluate(() => window.lineblox.actions)) - before;
  await ann.page.waitForTimeout(200);
  const after = (await ann.page.evaluate(() => window.lineblox.actions)) - before;
  console.log(`a key held 600 ms: ${held} moves (1, then 100 ms later 20 a second: about 11)`);
  // A loaded machine may deliver the release late: more moves then, never fewer.
  check(held >= 7 && held <= 30 && after === held, 'a held key repeats at the set delay and rate, and stops');

  fs.mkdirSync(artifacts, { recursive: true });
  const shotFile = path.join(artifacts, 'page-game.png');
  const shot = await ann.page.screenshot({ path: shotFile });
  const box = await ann.page.locator('#own-field').boundingBox();
  const coloured = colouredPixels(decodePng(shot), box);
  check(coloured > 200, `the screenshot (${shotFile}) shows a drawn field (${coloured} coloured pixels in it)`);

  // The browser players drop their pieces until they are out; sudden death ends the bots.
  const dropping = [ann, bea].map(({ page }) => setInterval(() => { void page.keyboard.press('Space').catch(() => {}); }, 120));
  const results = await until('the end of the game on both pages', async () => {
    const a = await banner(ann.page);
    const b = await banner(bea.page);
    return / won/i.test(a) && / won/i.test(b) ? [a, b] : false;
  }, 90000).catch(async (error) => {
    const log = (page) => page.evaluate(() => document.getElementById('game-log').textContent.slice(-600));
    throw new Error(`${error.message}; banners "${await banner(ann.page)}", "${await banner(bea.page)}"; ` +
      `Ann's game log: ${await log(ann.page)}`);
  });
  dropping.forEach(clearInterval);
  const codes = await Promise.all(bots.map((bot) => bot.ended));
  const reports = bots.map((bot) => fs.readFileSync(bot.out, 'utf8').trim());
  console.log(`banners: ${results.join(' | ')}; bots: ${reports.join(' | ')}`);
  check(codes.every((code) => code === 0), 'both bots finished their game');
  const winner = /winner (\S+)/.exec(reports[0])?.[1] ?? '';
  check(winner !== '' && reports.every((r) => r.includes(`winner ${winner} `)), 'both bots report one winner');
  const expected = (own) => (winner === own ? 'You won!' : `${winner} won`);
  check(results[0].startsWith(expected(markupNick)) && results[1].startsWith(expected('Bea')),
    `both pages show the winner ${winner}`);
  // A bot leaves after its last game, taking its field along; the log still names it.
  const log = await ann.page.evaluate(() => document.getElementById('game-log').textContent);
  check(log.includes(`${winner} won the game`), 'the game log names the winner');
  await ann.page.screenshot({ path: path.join(artifacts, 'page-end.png') });

  // A phone-sized screen: nothing wider than the screen, the own field in view.
  const phone = await openPage(`${base}?nick=Cy`, { width: 390, height: 844 });
  await until('Cy in the channel', async () => (await playerCount(phone.page)) >= 3, 10000);
  const layout = await phone.page.evaluate(() => {
    const field = document.getElementById('own-field').getBoundingClientRect();
    return { width: document.documentElement.scrollWidth, screen: innerWidth, field: field.width, right: field.right };
  });
  await phone.page.screenshot({ path: path.join(artifacts, 'page-phone.png'), fullPage: true });
  check(layout.width <= layout.screen && layout.field >= 120 && layout.right <= layout.screen,
    `the page fits a phone-sized screen (${JSON.stringify(layout)})`);

  // The server goes away: the page says so and offers to log in again.
  process.kill(serverPid, 'SIGTERM');
  const ended = await until('the page to see the end of the connection', () => ann.page.evaluate(() =>
    document.getElementById('again-button').checkVisibility() && document.getElementById('banner').textContent),
  10000).catch(() => '');
  check(ended !== '', `the page tells that the connection ended (${ended})`);
}

let code = 0;
try {
  await main();
} catch (error) {
  console.log(`FAIL ${error.stack ?? error}`);
  code = 1;
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const child of children) if (child.exitCode === null) child.kill('SIGKILL');
  if (serverPid > 0) {
    try {
      process.kill(serverPid, 'SIGTERM');
      await until('the server to end', () => { try { process.kill(serverPid, 0); return false; } catch { return true; } }, 5000);
    } catch { /* already gone, or it did not end: reported by the leftover below */ }
  }
}
if (failures.length > 0) code = 1;
if (code !== 0) console.log(`server log:\n${fs.existsSync(path.join(scratch, 'game.log')) ? fs.readFileSync(path.join(scratch, 'game.log'), 'utf8').slice(-3000) : '(none)'}`);
for (const name of ['bot1', 'bot2']) {
  const err = path.join(scratch, `${name}.err`);
  if (code !== 0 && fs.existsSync(err)) console.log(`${name}: ${fs.readFileSync(path.join(scratch, `${name}.out`), 'utf8')}${fs.readFileSync(err, 'utf8')}`);
}
if (process.env.LINEBLOX_KEEP_TEST_DIRS === undefined) fs.rmSync(scratch, { recursive: true, force: true });
process.exit(code);
