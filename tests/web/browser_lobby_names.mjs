// What the lobby hands on, in headless Chromium against the built server: channel names
// that /join or an address could get wrong, and a watch the user leaves while the game
// core is still on its way. Checked against the server's own status document:
// - a channel whose name begins with '#' is watched and joined as itself, also after a
//   reload of the page's own address;
// - a preset channel whose name holds a blank can be watched but not joined (/join
//   takes one word, and would open another channel);
// - two preset channels that show alike, "caf\xE9" (Latin-1, as older clients write it)
//   and "café" (UTF-8), are told apart: each card lists its own players, and Join and
//   Watch reach the channel of the card, and the page's address names it byte for byte,
//   so a reload watches the same channel;
// - a channel name with control bytes shows without them in the page's own words;
// - Watch, then Back or another channel's Watch before the core has loaded, leaves no
//   hidden watcher behind: only the channel on screen is watched.
// Usage: node browser_lobby_names.mjs --build DIR --node-modules DIR --lineblox PROGRAM
import {
  BASE, check, chromiumDriver, launch, openPage, run, startServer, until,
} from './page_harness.mjs';

const chromium = chromiumDriver();

const status = async () => (await fetch(`${BASE}status.json`)).json();
const watchers = async () => Object.fromEntries((await status()).channels.map((c) => [c.name, c.watchers]));
const button = (channel, kind) => `#lobby-channels .channel[data-channel="${channel}"] button.${kind}`;
const watchTopic = (page) => page.evaluate(() => document.getElementById('watch-topic').textContent);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function lobbyWith(page, channel) {
  await until(`#${channel} in the lobby`, async () => (await page.$(button(channel, 'watch'))) !== null, 10000);
}

async function main() {
  await startServer(Buffer.concat([
    Buffer.from('maxchannels=10\n[red]\npriority=90\n[blue]\npriority=80\n[my room]\npriority=70\n'),
    Buffer.from('[caf\xe9]\npriority=60\n', 'latin1'), Buffer.from('[café]\npriority=50\n', 'utf8'),
    Buffer.from('[\x05co\x01l]\npriority=40\n', 'latin1'),
  ]));
  await launch(chromium);

  // A player of the page opens "#hash" with /join ##hash.
  const { page: opener } = await openPage(`${BASE}?nick=Ann`);
  await until('Ann in a channel', async () => (await status()).players.some((p) => p.nick === 'Ann'), 10000);
  await opener.fill('#say', '/join ##hash');
  await opener.press('#say', 'Enter');
  await until('Ann in #hash', async () => (await status()).players.some((p) => p.nick === 'Ann' && p.channel === '#hash'), 5000);

  const { page } = await openPage(BASE);
  await lobbyWith(page, '#hash');
  await page.click(button('#hash', 'watch'));
  const address = await page.evaluate(() => location.search);
  await until('the watcher of #hash', async () => (await watchers())['#hash'] === 1, 5000);
  await page.reload();
  const reloaded = await until('the watch view after a reload', async () => {
    const topic = await watchTopic(page);
    return topic.includes('1/6 players') ? topic : false;
  }, 10000).catch(() => '');
  const afterReload = await watchers();
  check(address === '?watch=%23hash' && reloaded !== '' && afterReload['#hash'] === 1 && afterReload.hash === undefined,
    `#hash is watched as itself, also after a reload (${address}, ${reloaded}, ${JSON.stringify(afterReload)})`);
  await page.goto(BASE);

  await lobbyWith(page, 'my room');
  const roomJoin = await page.$eval(button('my room', 'join'), (b) => ({ disabled: b.disabled, title: b.title }));
  check(roomJoin.disabled && roomJoin.title.includes('blank'), `a name with a blank cannot be joined (${JSON.stringify(roomJoin)})`);
  await page.click(button('my room', 'watch'));
  await until('the watcher of my room', async () => (await watchers())['my room'] === 1, 5000);
  await page.click('#watch-back');

  await page.fill('#login-nick', 'Bo');
  await page.click(button('#hash', 'join'));
  const bo = await until('Bo in a channel', async () => {
    const player = (await status()).players.find((p) => p.nick === 'Bo' && p.channel !== 'red');
    return player ?? false;
  }, 10000).catch(() => null);
  check(bo?.channel === '#hash', `Join puts the player in #hash (${JSON.stringify(bo)})`);

  // The two cafés, by their ids (the names byte for byte): Di joins the Latin-1 one, Ed
  // the UTF-8 one, and the Latin-1 one is watched.
  const cafes = { latin1: 'caf%E9', utf8: 'caf%C3%A9' };
  const card = (id) => `#lobby-channels .channel[data-channel-id="${id}"]`;
  const channelOf = async (nick) => (await status()).players.find((p) => p.nick === nick && p.channel !== 'red')?.channel_id;
  for (const [nick, id] of [['Di', cafes.latin1], ['Ed', cafes.utf8]]) {
    const { page: joiner } = await openPage(BASE);
    await until(`the card of ${id}`, async () => (await joiner.$(`${card(id)} button.join`)) !== null, 10000);
    await joiner.fill('#login-nick', nick);
    await joiner.click(`${card(id)} button.join`);
    const joined = await until(`${nick} out of red`, () => channelOf(nick), 10000).catch(() => undefined);
    check(joined === id, `Join puts ${nick} in the channel of the card ${id} (${joined})`);
  }
  await page.goto(BASE);
  const members = (id) => page.$eval(`${card(id)} .members`, (m) => m.textContent).catch(() => null);
  const listed = await until('both cafés listed with their players', async () => {
    const both = { latin1: await members(cafes.latin1), utf8: await members(cafes.utf8) };
    return both.latin1 && both.utf8 ? both : false;
  }, 10000).catch(() => ({}));
  check(listed.latin1 === 'Di' && listed.utf8 === 'Ed', `each café's card lists its own player (${JSON.stringify(listed)})`);
  await page.click(`${card(cafes.latin1)} button.watch`);
  const watched = await until('a watcher of a café', async () => {
    const counts = (await status()).channels.filter((c) => c.watchers > 0).map((c) => c.id);
    return counts.length > 0 ? counts : false;
  }, 5000).catch(() => []);
  check(JSON.stringify(watched) === JSON.stringify([cafes.latin1]), `Watch reaches the Latin-1 café (${JSON.stringify(watched)})`);
  const cafeAddress = await page.evaluate(() => location.search);
  await page.reload();
  const rewatched = await until('a watcher of a café after the reload', async () => {
    const topic = await watchTopic(page);
    const counts = (await status()).channels.filter((c) => c.watchers > 0).map((c) => c.id);
    return topic.includes('1/6 players') && counts.length > 0 ? counts : false;
  }, 10000).catch(() => []);
  check(cafeAddress === `?watch=${cafes.latin1}` && JSON.stringify(rewatched) === JSON.stringify([cafes.latin1]),
    `the address names the Latin-1 café, and a reload watches it again (${cafeAddress}, ${JSON.stringify(rewatched)})`);
  await page.click('#watch-back');
  await until('no watchers left', async () => Object.values(await watchers()).every((n) => n === 0), 5000);

  // Control bytes in a channel's name are not shown, in the card or the page's own words.
  const colId = '%05co%01l';
  await until('the card of the control-byte channel', async () => (await page.$(`${card(colId)} button.watch`)) !== null, 10000);
  const cardName = await page.$eval(`${card(colId)} .channel-name`, (n) => n.textContent);
  await page.click(`${card(colId)} button.watch`);
  const title = await until('the watch view of the control-byte channel', async () => {
    const text = await page.evaluate(() => document.getElementById('watch-title').textContent);
    return text.startsWith('Watching') ? text : false;
  }, 10000).catch(() => '');
  check(cardName === '#col' && title === 'Watching #col', `control bytes of a name are not shown (${JSON.stringify([cardName, title])})`);
  await page.click('#watch-back');
  await until('no watchers left', async () => Object.values(await watchers()).every((n) => n === 0), 5000);

  // The game core takes a while to arrive, as on a slow link: the user leaves the watch
  // (Back, or another channel's Watch) while it loads.
  const races = [
    { what: 'Watch, then Back', steps: ['watch red', 'back'], watched: {} },
    { what: 'Watch, then Back, then Watch another', steps: ['watch red', 'back', 'watch blue'], watched: { blue: 1 } },
    { what: 'Watch, then Back, then Join another', steps: ['watch red', 'back', 'join blue'], watched: {} },
  ];
  for (const race of races) {
    const { page: slow } = await openPage(BASE);
    await slow.route('**/lineblox_core.wasm', async (route) => { await sleep(1500); await route.continue(); });
    for (const step of race.steps) {
      const [verb, channel] = step.split(' ');
      if (verb === 'back') {
        await slow.click('#watch-back');
      } else {
        await lobbyWith(slow, channel);
        if (verb === 'join') await slow.fill('#login-nick', 'Cy');
        await slow.click(button(channel, verb));
      }
      await sleep(200);
    }
    await sleep(3000);  // every core has arrived by now
    const counts = Object.fromEntries(Object.entries(await watchers()).filter(([, n]) => n > 0));
    check(JSON.stringify(counts) === JSON.stringify(race.watched),
      `${race.what}: only what is on screen is watched (${JSON.stringify(counts)})`);
    await slow.context().close();
    await until('no watchers left', async () => Object.values(await watchers()).every((n) => n === 0), 5000);
    await until('Cy gone', async () => !(await status()).players.some((p) => p.nick === 'Cy'), 5000);
  }
}

await run(main);
