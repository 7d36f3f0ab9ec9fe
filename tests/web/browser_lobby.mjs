// The page's lobby in headless Chromium against the built server: two preset channels
// whose topics hold markup, two bots (one with markup in its nick) playing in one of
// them. Checked: the lobby is filled from the server's status and follows it while
// shown (the bots appear, their game runs), every nick and topic shows as typed and
// nothing in it runs, "Join" logs in with the form's nick and joins that channel, and
// the lobby fits a phone-sized screen.
// Usage: node browser_lobby.mjs --build DIR --node-modules DIR --lineblox PROGRAM
import path from 'node:path';
import {
  artifacts, BASE, check, chromiumDriver, launch, openPage, run, startBot, startServer, until,
} from './page_harness.mjs';

const chromium = chromiumDriver();

const SCRIPT_TOPIC = '<script>pwned=1</script>';
const IMG_TOPIC = '<img src=x onerror=pwned=2>';
const IMG_NICK = '<img/src=x/onerror=pwned=3>';

// What a channel's card in the lobby shows, read from the DOM.
const cards = (page) => page.evaluate(() => [...document.querySelectorAll('#lobby-channels .channel')].map((card) => ({
  name: card.querySelector('.channel-name')?.textContent,
  places: card.querySelector('.places')?.textContent,
  game: card.querySelector('.game')?.textContent,
  topic: card.querySelector('.topic')?.textContent ?? '',
  members: [...card.querySelectorAll('.members .nick')].map((nick) => nick.textContent),
})));

const card = async (page, name) => (await cards(page)).find((shown) => shown.name === name);

// Elements that markup from the server would have built, and whether any of it ran.
const injected = (page) => page.evaluate(() => ({
  elements: document.querySelectorAll('main img, main script, main b, main i').length,
  ran: 'pwned' in window,
}));

async function main() {
  await startServer(`[arena]\npriority=90\ntopic=${SCRIPT_TOPIC}\n[hall]\npriority=10\ntopic=${IMG_TOPIC}\n`);
  await launch(chromium);
  const { page } = await openPage(BASE);
  const first = await until('the lobby to list both channels', async () => {
    const shown = await cards(page);
    return shown.length === 2 ? shown : false;
  }, 5000);
  const names = first.map((card) => card.name).sort().join(' ');
  const empty = first.find((card) => card.name === '#arena');
  check(names === '#arena #hall' && empty.places === '0/6' && empty.game === 'No game',
    `the lobby lists the channels (${JSON.stringify(first)})`);

  // Two bots enter the arena and start a game; the lobby, left open, follows.
  startBot(IMG_NICK, ['--games', '3', '--min-players', '2', '--think-ms', '200']);
  startBot('bot2', ['--games', '3', '--min-players', '2', '--think-ms', '200']);
  const running = await until('the running game in the lobby', async () => {
    const arena = await card(page, '#arena');
    return arena?.game.startsWith('Game running') ? arena : false;
  }, 15000);
  check(running.places === '2/6' && running.members.includes(IMG_NICK) && running.members.includes('bot2'),
    `the lobby shows the running game, its places and its players (${JSON.stringify(running)})`);
  check(/^Game running \d+:\d\d$/.test(running.game), `with its running time (${running.game})`);
  const later = await until('the running time to move', async () => {
    const arena = await card(page, '#arena');
    return arena && arena.game !== running.game ? arena.game : false;
  }, 8000).catch(() => '');
  check(later !== '', `the lobby refreshes while shown (${running.game}, then ${later})`);
  const topics = [(await card(page, '#arena')).topic, (await card(page, '#hall')).topic];
  check(topics[0] === SCRIPT_TOPIC && topics[1] === IMG_TOPIC, `topics with markup show as typed (${topics.join(' | ')})`);
  const lobbyMarkup = await injected(page);
  check(lobbyMarkup.elements === 0 && !lobbyMarkup.ran,
    `markup in a nick and topics builds nothing and runs nothing in the lobby (${JSON.stringify(lobbyMarkup)})`);

  // The phone: the lobby in one column, nothing wider than the screen.
  const phone = await openPage(BASE, { width: 390, height: 844 });
  await until('the lobby on the phone', async () => (await cards(phone.page)).length === 2, 5000);
  const layout = await phone.page.evaluate(() => ({
    width: document.documentElement.scrollWidth, screen: innerWidth,
    buttons: [...document.querySelectorAll('#lobby-channels button')].every((b) => b.getBoundingClientRect().right <= innerWidth),
  }));
  await phone.page.screenshot({ path: path.join(artifacts, 'page-lobby-phone.png'), fullPage: true });
  check(layout.width <= layout.screen && layout.buttons, `the lobby fits a phone-sized screen (${JSON.stringify(layout)})`);
  await phone.page.context().close();
  await page.screenshot({ path: path.join(artifacts, 'page-lobby.png') });

  // "Join" needs a nickname; with one it logs in and joins that channel, not the
  // arena a login enters by its priority.
  const hallJoin = '#lobby-channels .channel[data-channel="hall"] button.join';
  await page.click(hallJoin);
  const asked = await page.evaluate(() => document.getElementById('login-status').textContent);
  check(asked === 'Choose a nickname to join #hall.', `"Join" without a nickname asks for one (${asked})`);
  await page.fill('#login-nick', 'Dee');
  await page.click(hallJoin);
  const joined = await until('Dee in #hall', async () => {
    const status = await (await fetch(`${BASE}status.json`)).json();
    return status.players.find((p) => p.nick === 'Dee' && p.channel === 'hall');
  }, 10000).catch(() => null);
  check(joined !== null, 'the page logged in and joined the channel picked in the lobby');
  const address = await page.evaluate(() => location.search);
  check(address === '?nick=Dee&team=&channel=hall', `the address logs in and joins again on a reload (${address})`);
}

await run(main);
