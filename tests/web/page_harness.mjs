// What the page's browser tests share: the command line, skipping where the page or
// Chromium is missing, checks, waits, the server in a scratch directory with its
// game.conf, bots, headless Chromium and the pages it opens, and the clean-up. The
// tests run inside a private network namespace (ctest starts them with unshare -n).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

export const SKIP = 77;
export const CHROMIUM = '/usr/bin/chromium';
export const WEB_PORT = 31458;
export const BASE = `http://127.0.0.1:${WEB_PORT}/`;

export const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
export const build = path.resolve(options.build ?? '.');
export const lineblox = path.resolve(options.lineblox ?? path.join(build, 'lineblox'));
export const webDir = path.join(build, 'web');
export const artifacts = path.join(build, 'artifacts');

export function skip(why) {
  console.log(`SKIP: ${why}`);
  process.exit(SKIP);
}

// Playwright's Chromium, or a skip saying what is missing.
export function chromiumDriver() {
  if (!fs.existsSync(path.join(webDir, 'lineblox_core.wasm'))) skip('the page is not built (em++, node or npm missing)');
  if (!fs.existsSync(CHROMIUM)) skip(`${CHROMIUM} not found (scripts/install-deps --tests installs it)`);
  try {
    return createRequire(path.resolve(options['node-modules'], 'x.js'))('playwright-core').chromium;
  } catch {
    return skip('playwright-core is not installed in the build tree');
  }
}

export const failures = [];
export function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

export async function until(what, test, limitMs) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lineblox-page-'));
const children = [];
const bots = [];
let browser = null;
let serverPid = 0;

// The server in the scratch directory with the given game.conf; resolves to its pid
// once it listens on its web port.
export async function startServer(gameConf) {
  fs.writeFileSync(path.join(scratch, 'game.conf'), gameConf);
  const server = spawn(path.join(build, 'server'), [], {
    cwd: scratch, env: { ...process.env, HOSTNAME: 'lineblox.local' }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let printed = '';
  server.stdout.on('data', (d) => { printed += d; });
  server.stderr.on('data', (d) => { printed += d; });
  serverPid = await until('the server to start', () => {
    const pid = fs.existsSync(path.join(scratch, 'game.pid')) ? Number(fs.readFileSync(path.join(scratch, 'game.pid'), 'utf8')) : 0;
    return pid > 0 ? pid : false;
  }, 5000).catch((error) => { throw new Error(`${error.message}: ${printed}`); });
  const listening = await new Promise((resolve) => {
    const probe = net.connect(WEB_PORT, '127.0.0.1', () => { probe.end(); resolve(true); });
    probe.on('error', () => resolve(false));
  });
  if (!listening) throw new Error(`the server does not listen on its web port ${WEB_PORT}`);
  return serverPid;
}

// A bot of build/lineblox; `ended` resolves to its exit code. A name given as a Buffer
// is passed as those bytes (a Latin-1 name, as older clients send it).
export function startBot(name, extra = []) {
  const out = path.join(scratch, `bot${bots.length + 1}.out`);
  const err = path.join(scratch, `bot${bots.length + 1}.err`);
  const stdio = ['ignore', fs.openSync(out, 'w'), fs.openSync(err, 'w')];
  const bot = Buffer.isBuffer(name)
    ? spawn('sh', ['-c', 'exec "$0" "$@" "$(printf "$BOT_NAME")"', lineblox, '--bot', ...extra, '127.0.0.1'], {
      stdio, env: { ...process.env, BOT_NAME: [...name].map((b) => `\\${b.toString(8).padStart(3, '0')}`).join('') },
    })
    : spawn(lineblox, ['--bot', ...extra, '127.0.0.1', name], { stdio });
  const ended = new Promise((resolve) => bot.on('exit', (code) => resolve(code)));
  children.push(bot);
  bots.push({ name, out, err });
  return { out, ended };
}

export async function launch(chromium) {
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
  return browser;
}

// A page in a fresh context; a dialog or an uncaught error on it is a failure.
export async function openPage(url, viewport = { width: 1280, height: 720 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const loaded = [];
  page.on('response', (response) => loaded.push(new URL(response.url()).pathname));
  page.on('dialog', (dialog) => { failures.push(`a dialog opened: ${dialog.message()}`); void dialog.dismiss(); });
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  await page.goto(url);
  return { page, loaded };
}

// Runs the test, then ends the browser, the bots and the server, prints what helps
// with a failure and exits with the result.
export async function run(main) {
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
      } catch { /* already gone, or it did not end */ }
    }
  }
  if (failures.length > 0) code = 1;
  if (code !== 0) {
    const log = path.join(scratch, 'game.log');
    console.log(`server log:\n${fs.existsSync(log) ? fs.readFileSync(log, 'utf8').slice(-3000) : '(none)'}`);
    for (const bot of bots) {
      if (fs.existsSync(bot.err)) console.log(`${bot.name}: ${fs.readFileSync(bot.out, 'utf8')}${fs.readFileSync(bot.err, 'utf8')}`);
    }
  }
  if (process.env.LINEBLOX_KEEP_TEST_DIRS === undefined) fs.rmSync(scratch, { recursive: true, force: true });
  process.exit(code);
}
