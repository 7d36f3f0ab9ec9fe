// Idle players and the server's time-outs, in headless Chromium against the built server
// with both time-outs at 35 s: a page player who sits in a channel, and one who sits in
// a game it started without touching a key and then, once that game has ended, between
// games, beside two TCP players who log in and then send nothing (one in the channel,
// one playing in the game). Checked: both silent TCP players are told they timed out and
// are closed, and both pages, left alone longer than the time-out, stay connected in
// their channels with nothing shown (their pings answered unseen).
// Usage: node browser_idle.mjs --build DIR --node-modules DIR --session-script PROGRAM
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import {
  BASE, check, chromiumDriver, launch, openPage, options, run, startServer, until,
} from './page_harness.mjs';

const chromium = chromiumDriver();
const GAME_PORT = 31457;
const TIME_OUT_S = 35;
const TIMED_OUT = 'You have timed out! Disconnecting!';

const status = async () => (await fetch(`${BASE}status.json`)).json();

// A login line for NICK, made by the client core (seeded, so the same each run).
function loginBytes(nick) {
  const hex = execFileSync(path.resolve(options['session-script']), { input: `start 7 ${nick}\n`, encoding: 'latin1' })
    .split('\n')[0];
  const bytes = Buffer.from(hex, 'hex');
  return bytes[bytes.length - 1] === 0xff ? bytes : Buffer.concat([bytes, Buffer.from([0xff])]);
}

// A TCP player: logs in, states no team, and keeps what the server sends.
function tcpPlayer(nick) {
  const peer = { nick, socket: net.connect(GAME_PORT, '127.0.0.1'), received: '', closedAt: 0 };
  peer.socket.on('data', (data) => { peer.received += data.toString('latin1'); });
  peer.socket.on('close', () => { peer.closedAt = Date.now(); });
  peer.socket.on('error', () => {});
  peer.send = (line) => peer.socket.write(Buffer.from(`${line}\xff`, 'latin1'));
  peer.messages = () => peer.received.split('\xff');
  peer.number = () => {
    const numbers = peer.messages().filter((m) => m.startsWith('playernum ')).map((m) => Number(m.slice(10)));
    return numbers.length > 0 ? numbers[numbers.length - 1] : 0;
  };
  peer.socket.write(loginBytes(nick));
  return peer;
}

async function loggedIn(peer) {
  const number = await until(`${peer.nick}'s player number`, () => peer.number(), 5000);
  peer.send(`team ${number} `);
  await until(`${peer.nick} in a channel`, async () => (await status()).players.some((p) => p.nick === peer.nick), 5000);
  return number;
}

const where = async (nick) => (await status()).players.find((p) => p.nick === nick)?.channel ?? null;
const gameOf = async (channel) => (await status()).channels.find((c) => c.name === channel)?.game ?? null;

// Whether the page still plays: its game view shown, no login form, no closing notice.
const pageState = (page) => page.evaluate(() => ({
  playing: !document.getElementById('game-view').hidden && document.getElementById('login-view').hidden,
  partyline: document.getElementById('partyline')?.textContent ?? '',
}));

async function main() {
  await startServer(`timeout_ingame=${TIME_OUT_S}\ntimeout_outgame=${TIME_OUT_S}\n`
    + '[lounge]\npriority=90\n[match]\npriority=10\n');
  await launch(chromium);

  // Ann sits in the lounge; Ben is the operator of the match, where Sal, a TCP player,
  // joins him.
  const ann = await openPage(`${BASE}?nick=Ann`);
  const ben = await openPage(`${BASE}?nick=Ben&channel=match`);
  await until('Ann in the lounge', async () => (await where('Ann')) === 'lounge', 10000);
  await until('Ben in the match', async () => (await where('Ben')) === 'match', 10000);
  const sid = tcpPlayer('Sid');
  await loggedIn(sid);
  const sal = tcpPlayer('Sal');
  const salNumber = await loggedIn(sal);
  sal.send(`pline ${salNumber} /join #match`);
  await until('Sal in the match', async () => (await where('Sal')) === 'match', 5000);

  // Ben starts the game with Sal in it; from here on nobody touches a key or types.
  const annIdleFrom = Date.now();
  await ben.page.click('#start-button');
  await until('the game to run', async () => (await gameOf('match')) === 'running', 5000);
  // The status may say so before the start has reached Sal's socket.
  const salPlays = await until('Sal to get the start', () => sal.messages().some((m) => m.startsWith('newgame ')), 5000)
    .catch(() => false);
  check(salPlays, 'Sal plays in the game');

  // The silent TCP players are dropped after the time-out, each told so; Sal's going
  // ends the game, and Ben, left alone, is between games from then on.
  await until('both TCP players to be closed', () => sid.closedAt > 0 && sal.closedAt > 0, (TIME_OUT_S + 15) * 1000);
  for (const peer of [sid, sal]) {
    check(peer.messages().some((m) => m.startsWith('pline 0 ') && m.endsWith(TIMED_OUT)),
      `${peer.nick}, silent, was told it timed out and closed`);
  }
  const during = { ann: await where('Ann'), ben: await where('Ben') };
  check(during.ann === 'lounge' && during.ben === 'match',
    `the pages outlive the silent TCP players (${JSON.stringify(during)})`);
  const ended = await until('the game to end', async () => ((await gameOf('match')) === 'stopped' ? Date.now() : 0), 5000);

  // Each page left alone longer than the time-out: Ann since the start, Ben since his
  // game ended.
  const sleepUntil = async (at) => { if (at > Date.now()) await new Promise((resolve) => setTimeout(resolve, at - Date.now())); };
  await sleepUntil(annIdleFrom + (TIME_OUT_S + 7) * 1000);
  check(await where('Ann') === 'lounge', `Ann, idle in her channel for ${TIME_OUT_S + 7} s, is still there`);
  await sleepUntil(ended + (TIME_OUT_S + 7) * 1000);
  const after = { ann: await where('Ann'), ben: await where('Ben'), game: await gameOf('match') };
  check(after.ann === 'lounge' && after.ben === 'match' && after.game === 'stopped',
    `Ben, idle for ${TIME_OUT_S + 7} s after his game ended, is still in its channel (${JSON.stringify(after)})`);
  for (const [name, shown] of [['Ann', ann], ['Ben', ben]]) {
    const seen = await pageState(shown.page);
    check(seen.playing && !seen.partyline.includes(TIMED_OUT) && !seen.partyline.includes('PONG'),
      `${name}'s page still plays, told of no time-out, its pings answered unseen (${JSON.stringify(seen).slice(0, 200)})`);
  }
}

await run(main);
