// The page's watch view in headless Chromium against the built server: four bots play in
// a channel whose topic holds markup: one with markup in its nick, one in its team, one
// with a Latin-1 nick (as older clients send it) on a UTF-8 team, one whose nick begins
// with a right-to-left override. Checked: the lobby lists the running game, its Watch
// button opens the watch view at ?watch=, the game shows moving there (a field's pixels
// change between two reads), the players and the count of watchers show, the markup
// shows as typed and builds or runs nothing, a line that joins the Latin-1 nick and the
// UTF-8 team shows both right, and the override turns nothing around.
// Usage: node browser_watch.mjs --build DIR --node-modules DIR --lineblox PROGRAM
import path from 'node:path';
import {
  artifacts, BASE, check, chromiumDriver, launch, openPage, run, startBot, startServer, until,
} from './page_harness.mjs';

const chromium = chromiumDriver();

const SCRIPT_TOPIC = '<script>pwned=1</script>';
const IMG_NICK = '<img/src=x/onerror=pwned=3>';
const BOLD_TEAM = '<b>red</b>';
const LATIN1_NICK = Buffer.from('Jos\xe9', 'latin1');
const UTF8_TEAM = 'équipe';
const OVERRIDE_NICK = '\u202eevil';

// The watch view as the DOM shows it: its state line, the labels of the fields that
// hold a player, each field's pixels, the topic and the partyline.
const watchView = (page) => page.evaluate(() => {
  const cards = [...document.querySelectorAll('#watch-fields .watched')];
  return {
    shown: !document.getElementById('watch-view').hidden,
    state: document.getElementById('watch-state').textContent,
    topic: document.getElementById('watch-topic').textContent,
    labels: cards.filter((c) => !c.classList.contains('empty')).map((c) => c.querySelector('.label').textContent),
    pixels: cards.map((c) => c.querySelector('canvas').toDataURL()),
    partyline: document.getElementById('watch-partyline').textContent,
  };
});

const injected = (page) => page.evaluate(() => ({
  elements: document.querySelectorAll('main img, main script, main b, main i').length,
  ran: 'pwned' in window,
}));

async function main() {
  await startServer(`[arena]\npriority=90\ntopic=${SCRIPT_TOPIC}\n`);
  await launch(chromium);
  const { page } = await openPage(BASE);
  startBot(IMG_NICK, ['--games', '5', '--min-players', '2', '--think-ms', '150']);
  startBot('bot2', ['--games', '5', '--min-players', '2', '--think-ms', '150', '--team', BOLD_TEAM]);
  startBot(LATIN1_NICK, ['--games', '5', '--min-players', '2', '--think-ms', '150', '--team', UTF8_TEAM]);
  startBot(OVERRIDE_NICK, ['--games', '5', '--min-players', '2', '--think-ms', '150']);

  const watchButton = '#lobby-channels .channel[data-channel="arena"] button.watch';
  await until('the running game in the lobby', async () => {
    const game = await page.evaluate(() =>
      document.querySelector('#lobby-channels .channel[data-channel="arena"] .game')?.textContent ?? '');
    return game.startsWith('Game running');
  }, 15000);
  await page.click(watchButton);
  const opened = await until('the watch view with the four players', async () => {
    const view = await watchView(page);
    return view.shown && view.labels.length === 4 ? view : false;
  }, 10000);
  const address = await page.evaluate(() => location.search);
  check(address === '?watch=arena', `Watch opens the watch view of that channel (${address})`);
  check(opened.labels.some((label) => label.includes(IMG_NICK)) &&
        opened.labels.some((label) => label.includes(`[${BOLD_TEAM}]`)),
  `the watched players show with their nicks and teams as typed (${JSON.stringify(opened.labels)})`);

  // The game moves: some field's pixels change between two reads.
  const first = await until('a running game in the watch view', async () => {
    const view = await watchView(page);
    return view.state === 'Game running' ? view : false;
  }, 20000);
  await page.screenshot({ path: path.join(artifacts, 'page-watch-1.png') });
  const moved = await until('a field to change', async () => {
    const view = await watchView(page);
    return view.pixels.some((pixels, i) => pixels !== first.pixels[i]) ? view : false;
  }, 10000).catch(() => null);
  await page.screenshot({ path: path.join(artifacts, 'page-watch-2.png') });
  check(moved !== null, 'the watched game moves: a field changes between two reads');

  const topic = (await watchView(page)).topic;
  check(topic.includes(SCRIPT_TOPIC), `the topic shows as typed (${topic})`);
  const counted = await until('the count of watchers on the partyline', async () => {
    const view = await watchView(page);
    return view.partyline.includes('1 watching') ? view.partyline : false;
  }, 5000).catch(() => '');
  check(counted !== '', `the partyline shows how many watch (${counted.slice(-80)})`);
  const log = await page.evaluate(() => document.getElementById('watch-log').textContent);
  check(log.includes(`José is on team ${UTF8_TEAM}`), `a Latin-1 nick and a UTF-8 team in one line both show right (${log.slice(0, 200)})`);
  const text = await page.evaluate(() => document.getElementById('watch-view').textContent);
  check(!text.includes('\u202e') && opened.labels.some((label) => /^\d evil/.test(label)),
    `a right-to-left override in a nick is not shown (${JSON.stringify(opened.labels)})`);
  const markup = await injected(page);
  check(markup.elements === 0 && !markup.ran,
    `markup in a nick, a team and a topic builds nothing and runs nothing (${JSON.stringify(markup)})`);
}

await run(main);
