// The page's WebAssembly build of the client core against the native build: a table of
// seeded sessions (games under different settings, keys, gravity, lines and specials
// received, specials used) is run by both, and every byte each one sends (the login,
// field updates, levels, specials, the loss) must be the same.
// Usage: node determinism.mjs WEB_CORE_DIR NATIVE_SESSION_SCRIPT
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [coreDir, nativeProgram] = process.argv.slice(2);
const SKIP = 77;
if (!coreDir || !fs.existsSync(path.join(coreDir, 'lineblox_core.mjs'))) {
  console.log(`SKIP: the page's WebAssembly core is not built (${coreDir}/lineblox_core.mjs)`);
  process.exit(SKIP);
}

// A small generator of its own, so the table is the same on every run.
function generator(seed) {
  let s = seed >>> 0;
  return (bound) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return Math.floor((s / 2 ** 32) * bound);
  };
}

const PLAIN = 'newgame 0 1 2 1 1 1 18 11111111111111222222222222223333333333333344444444444444555555555555556666666666666677777777777777 1111111111122222222222333333333334444444444455555555555666666666667777777777788888888888999999999999 1 1';
const CASES = [
  { name: 'classic rules, keys and gravity', seed: 1, settings: PLAIN, steps: 3000, specials: false },
  { name: 'specials from others', seed: 77, settings: PLAIN, steps: 1500, specials: true },
  { name: 'fast levels, no classic rules, one piece kind', seed: 123456789,
    settings: 'newgame 0 5 1 3 2 3 10 1111 123456789 0 0', steps: 1200, specials: true },
  { name: 'squares and half crosses, own level only', seed: 2 ** 40 + 17,
    settings: 'newgame 0 20 3 2 1 2 6 2222277777 99999999911111 0 1', steps: 1500, specials: true },
];

function script(c) {
  const rand = generator(c.seed % 1000003);
  const lines = [`start ${c.seed} tester${c.seed % 97} red`, 'out', 'recv playernum 2', 'out',
    'recv playerjoin 1 alpha', 'recv team 1 blue', 'recv playerjoin 3 gamma', 'recv team 3 red',
    `recv ${c.settings}`, 'out'];
  let now = 0;
  const letters = 'acnrsbgqo';
  for (let i = 0; i < c.steps; ++i) {
    if (i % 300 === 299) lines.push('recv endgame', 'recv playerwon 1', 'out', `recv ${c.settings}`);
    const roll = rand(100);
    if (roll < 45) lines.push(`act ${1 + rand(6)}`);
    else if (roll < 75) { now += rand(400); lines.push(`tick ${now}`); }
    else if (roll < 80) lines.push(`act ${11 + rand(3)}`);
    else if (roll < 83) lines.push('act 7');
    else if (roll < 88 && c.specials) lines.push(`recv sb 2 ${letters[rand(9)]} ${rand(2) === 0 ? 1 : 3}`);
    else if (roll < 90 && c.specials) lines.push(`recv sb 0 cs${[1, 2, 4][rand(3)]} ${1 + rand(3)}`);
    else if (roll < 91 && c.specials) lines.push('recv sb 0 a 0');
    else if (roll < 94) lines.push(`recv f ${rand(2) === 0 ? 1 : 3} ${partial(rand)}`);
    else if (roll < 96) lines.push(`recv lvl ${rand(2) === 0 ? 1 : 3} ${1 + rand(40)}`);
    else lines.push('out');
  }
  lines.push('out');
  return lines;
}

// A partial field update of a few random cells.
function partial(rand) {
  let text = String.fromCharCode(34 + rand(5));
  for (let i = 1 + rand(6); i > 0; --i) text += String.fromCharCode(51 + rand(12), 51 + rand(22));
  return text;
}

function hex(bytes) {
  return Buffer.from(bytes).toString('hex');
}

async function runWasm(lines) {
  const { default: createCore } = await import(pathToFileURL(path.join(coreDir, 'lineblox_core.mjs')).href);
  const m = await createCore({ wasmBinary: fs.readFileSync(path.join(coreDir, 'lineblox_core.wasm')) });
  const put = (bytes) => { m.HEAPU8.set(bytes, m._lb_reserve(bytes.length)); return bytes.length; };
  const take = (n) => m.HEAPU8.slice(m._lb_buffer(), m._lb_buffer() + n);
  const printed = [];
  let now = 0;
  for (const line of lines) {
    const blank = line.indexOf(' ');
    const word = blank < 0 ? line : line.slice(0, blank);
    const rest = blank < 0 ? '' : line.slice(blank + 1);
    if (word === 'start') {
      const [seed, nick, team = ''] = rest.split(' ');
      put(Buffer.from(`${nick}\0${team}`, 'latin1'));
      printed.push(hex(take(m._lb_start(Number(seed)))));
    } else if (word === 'recv') {
      m._lb_receive(put(Buffer.concat([Buffer.from(rest, 'latin1'), Buffer.from([0xff])])), now);
    } else if (word === 'act') {
      m._lb_act(Number(rest));
    } else if (word === 'tick') {
      now = Number(rest);
      m._lb_tick(now);
    } else if (word === 'say') {
      m._lb_say(put(Buffer.from(rest, 'latin1')));
    } else if (word === 'out') {
      printed.push(hex(take(m._lb_output())));
    }
  }
  return printed.join('\n') + '\n';
}

let failed = 0;
for (const c of CASES) {
  const lines = script(c);
  const native = spawnSync(nativeProgram, { input: lines.join('\n') + '\n', encoding: 'latin1' });
  if (native.status !== 0) {
    console.log(`FAIL ${c.name}: the native program ended with ${native.status}: ${native.stderr}`);
    failed++;
    continue;
  }
  const wasm = await runWasm(lines);
  const sent = native.stdout.split('\n').join('').length / 2;
  const messages = Buffer.from(native.stdout.split('\n').join(''), 'hex').toString('latin1').split('\xff');
  const fields = messages.filter((m) => m.startsWith('f ')).length;
  if (wasm !== native.stdout) {
    const a = native.stdout.split('\n');
    const b = wasm.split('\n');
    const at = a.findIndex((x, i) => x !== b[i]);
    console.log(`FAIL ${c.name}: output ${at} differs\n native ${a[at]}\n wasm   ${b[at]}`);
    failed++;
  } else if (fields < 100) {
    console.log(`FAIL ${c.name}: only ${fields} field updates; the case plays too little to compare`);
    failed++;
  } else {
    console.log(`ok ${c.name}: ${sent} bytes sent, ${fields} field updates, the same in both builds`);
  }
}
process.exit(failed > 0 ? 1 : 0);
