// The page: the lobby (the server's status, refreshed while shown), the game as a
// player (logs in from the form, or at once from ?nick=NAME&team=TEAM, then joins
// ?channel=NAME if asked) and the watch view of a channel's game (?watch=NAME). It runs
// the client core against the server's web port and draws from its state every frame.
// All mutable state of the page lives in `state`; the DOM and the canvases are drawn
// from it.
import { Action, Core, Snapshot } from './core';
import { Repeater, RepeatSettings } from './keys';
import { type ChannelRef, channelOfId, fetchStatus, Lobby } from './lobby';
import { connect, Link, watchPath } from './net';
import { asciiLowered, bytesOf, bytesOfId, shown } from './text';
import { View } from './ui';

// The server drops a player who sends nothing for 60 s in a game (1,200 s outside one,
// both settable by its operator); a paused game, a channel between games and a player
// who only watches the others send nothing by themselves, so the page pings after this
// long without sending, in a game or not: half the shorter time-out.
const PING_AFTER_MS = 30_000;
// Gravity and repeats go on in a background tab, where frames stop.
const BACKGROUND_TICK_MS = 100;
const SETTINGS_KEY = 'lineblox.repeat';
const LOBBY_REFRESH_MS = 3000;

// A channel's game seen as a watcher: its own core (a watcher's session) and socket.
interface Watching {
  core: Core;
  link: Link | null;
  channel: ChannelRef;
  partylineSeen: number;
  logSeen: number;
  received: boolean;  // any byte of the game stream yet (a refusal comes before any)
}

interface PageState {
  core: Core | null;
  link: Link | null;
  snapshot: Snapshot | null;
  partylineSeen: number;
  logSeen: number;
  lastSentAt: number;
  chatting: boolean;
  repeat: RepeatSettings;
  closed: string;  // why the connection ended; empty while it is open
  nick: string;
  frames: number;
  actions: number;  // game actions taken from keys and buttons
  pendingKeyAt: number[];  // times of key presses not drawn yet
  keyToDrawMs: number[];   // press-to-drawn delays, for the tests and the curious
  joinChannel: ChannelRef | null;  // the channel to join once logged in
  watching: Watching | null;
  watchRequests: number;  // counts watch requests: a watch whose core loads too late is dropped
}

const state: PageState = {
  core: null, link: null, snapshot: null, partylineSeen: 0, logSeen: 0, lastSentAt: 0, chatting: false,
  repeat: loadRepeat(), closed: '', nick: '', frames: 0, actions: 0, pendingKeyAt: [], keyToDrawMs: [],
  joinChannel: null, watching: null, watchRequests: 0,
};
const view = new View();
const lobby = new Lobby(view.lobbyChannels, view.lobbyWinlist, view.lobbyAbout, {
  join: (channel) => joinFromLobby(channel),
  watch: (channel) => { void watch(channel); },
});
const repeater = new Repeater(() => state.repeat, (action) => act(action));

function loadRepeat(): RepeatSettings {
  const fallback = { delayMs: 170, rate: 20 };
  try {
    const stored = JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? 'null');
    if (stored && Number.isFinite(stored.delayMs) && Number.isFinite(stored.rate)) {
      return { delayMs: clamp(stored.delayMs, 0, 1000), rate: clamp(stored.rate, 1, 60) };
    }
  } catch { /* private mode or a damaged entry: the defaults */ }
  return fallback;
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

function flush(now: number): void {
  if (!state.core || !state.link) return;
  const out = state.core.output();
  if (out.length > 0) {
    state.link.send(out);
    state.lastSentAt = now;
  }
}

function act(action: number): void {
  if (!state.core) return;
  ++state.actions;
  state.core.act(action);
  flush(performance.now());
}

function bannerOf(s: Snapshot): string {
  if (state.closed) return state.closed;
  if (s.kicked) return 'You were kicked';
  if (s.game === 'paused') return 'Paused';
  if (s.game === 'stopped' && s.lastWinner > 0) {
    const team = s.winnerTeam.length > 0 ? ` (team ${shown(s.winnerTeam)})` : '';
    return s.lastWinner === s.own ? `You won!${team}` : `${shown(s.winnerNick)} won${team}`;
  }
  if (s.ownGame?.lost && s.game !== 'stopped') return 'You are out';
  return '';
}

function frame(): void {
  const now = performance.now();
  if (state.core) {
    repeater.due(now);
    state.core.tick(now);
    keepAlive(now);
    flush(now);
    const s = state.core.snapshot(state.partylineSeen, state.logSeen);
    state.snapshot = s;
    if (s.refusal.length > 0 && !s.inChannel) {
      stop(shown(s.refusal));
      return;
    }
    state.partylineSeen = s.partylineTotal;
    state.logSeen = s.logTotal;
    if (state.joinChannel && s.inChannel && s.own > 0) {
      const command = bytesOf('/join #');
      const name = bytesOfId(state.joinChannel.id);
      const line = new Uint8Array(command.length + name.length);
      line.set(command);
      line.set(name, command.length);
      state.core.say(line);
      state.joinChannel = null;
      flush(now);
    }
    // The answer to the page's own ping is not news.
    view.addPartyline(s.newPartyline.map(shown).filter((line) => line !== '* PONG'));
    view.addGameLog(s.newLog.map(shown));
    view.update(s, bannerOf(s));
    ++state.frames;
    const drawnAt = performance.now();
    for (const at of state.pendingKeyAt) state.keyToDrawMs.push(drawnAt - at);
    state.pendingKeyAt = [];
  }
  const w = state.watching;
  if (w) {
    w.core.tick(now);
    const s = w.core.snapshot(w.partylineSeen, w.logSeen);
    w.partylineSeen = s.partylineTotal;
    w.logSeen = s.logTotal;
    view.watch.addPartyline(s.newPartyline.map(shown));
    view.watch.addGameLog(s.newLog.map(shown));
    view.watch.update(s);
  }
  requestAnimationFrame(frame);
}

function keepAlive(now: number): void {
  const s = state.snapshot;
  if (!state.core || !s || !s.inChannel || s.own <= 0 || now - state.lastSentAt < PING_AFTER_MS) return;
  // The ping: the server answers "<NICK> t" with "gmsg * PONG" to the sender alone.
  const text = bytesOf(`gmsg <${state.nick}> t`);
  const message = new Uint8Array(text.length + 1);
  message.set(text);
  message[text.length] = 0xff;
  state.link?.send(message);
  state.lastSentAt = now;
}

function stop(why: string): void {
  state.link?.close();
  state.link = null;
  state.core = null;
  repeater.releaseAll();
  view.showLogin(why);
  void refreshLobby();
}

// The server's status for the lobby, or for the watched channel's topic.
async function refreshLobby(): Promise<void> {
  const watched = state.watching?.channel;
  if (document.hidden || (view.loginView.hidden && watched === undefined)) return;
  try {
    const status = await fetchStatus();
    if (!view.loginView.hidden) lobby.show(status);
    if (watched !== undefined && watched === state.watching?.channel) {
      // The server finds a channel whatever the case of its letters; so does the page.
      const key = asciiLowered(watched.id);
      view.watch.setChannel(status.channels.find((c) => asciiLowered(c.id) === key) ?? null);
    }
  } catch (error) {
    view.lobbyAbout.textContent = `The server's status could not be read (${String(error)}).`;
  }
}

function stopWatching(): void {
  ++state.watchRequests;  // a watch still loading is off too
  const w = state.watching;
  state.watching = null;
  w?.link?.close();
}

function backToLobby(status: string): void {
  stopWatching();
  history.replaceState(null, '', location.pathname);
  view.showLogin(status);
  void refreshLobby();
}

async function watch(channel: ChannelRef): Promise<void> {
  stopWatching();  // which also counts this request
  const request = state.watchRequests;
  view.showWatch(channel.name);
  history.replaceState(null, '', `?watch=${channel.id}`);
  let core: Core;
  try {
    core = await Core.load(new URL('lineblox_core.wasm', document.baseURI).href);
  } catch (error) {
    if (request === state.watchRequests) view.watch.setStatus(`The game could not be loaded: ${String(error)}`);
    return;
  }
  // While the core loaded, the user may have gone back, joined, or asked for another
  // channel: only the latest request, with its view still on screen, connects.
  if (request !== state.watchRequests || view.watch.root.hidden) return;
  core.watch();
  const w: Watching = { core, link: null, channel, partylineSeen: 0, logSeen: 0, received: false };
  state.watching = w;
  void refreshLobby();
  w.link = connect(watchPath(channel.id),
    (bytes) => {
      if (state.watching !== w) return;
      w.received = true;
      core.receive(bytes, performance.now());
    },
    () => {},
    (why, reason) => {
      if (state.watching !== w) return;
      w.link = null;
      core.closed(performance.now());
      if (!w.received) {
        backToLobby(`#${channel.name} cannot be watched: ${reason || why}`);
      } else {
        view.watch.setStatus(reason ? `The watch ended: ${reason}.` : why);
      }
    });
}

// Join from the lobby: log in with the nick (and team) in the form, then join.
function joinFromLobby(channel: ChannelRef): void {
  const nick = view.loginNick.value.trim();
  if (nick.length === 0) {
    view.showLogin(`Choose a nickname to join #${channel.name}.`);
    view.loginNick.focus();
    return;
  }
  startFrom(nick, view.loginTeam.value.trim(), channel);
}

async function logIn(nick: string, team: string): Promise<void> {
  view.loginStatus.textContent = 'Connecting…';
  let core: Core;
  try {
    core = await Core.load(new URL('lineblox_core.wasm', document.baseURI).href);
  } catch (error) {
    view.loginStatus.textContent = `The game could not be loaded: ${String(error)}`;
    return;
  }
  state.nick = nick;
  state.closed = '';
  state.partylineSeen = 0;
  state.logSeen = 0;
  const seed = Math.floor(Math.random() * 2 ** 52);
  const login = core.start(bytesOf(nick), bytesOf(team), seed);
  state.core = core;
  state.link = connect('/play',
    (bytes) => {
      if (!state.core) return;
      state.core.receive(bytes, performance.now());
      flush(performance.now());
    },
    () => {
      state.link?.send(login);
      state.lastSentAt = performance.now();
      view.showGame();
      const join = state.joinChannel ? `&channel=${state.joinChannel.id}` : '';
      history.replaceState(null, '', `?nick=${encodeURIComponent(nick)}&team=${encodeURIComponent(team)}${join}`);
    },
    (why) => {
      state.core?.closed(performance.now());
      const s = state.core ? state.core.snapshot(state.partylineSeen, state.logSeen) : state.snapshot;
      if (s && s.lastWords.length > 0) why = shown(s.lastWords);
      if (!s || !s.inChannel) {
        const refusal = s && s.refusal.length > 0 ? shown(s.refusal) : '';
        stop(refusal || why);
      } else {
        state.closed = why;
        state.link = null;
        view.addPartyline([`*** ${why}`]);
        view.againButton.hidden = false;
      }
    });
}

function validNick(nick: string): string {
  if (nick.length === 0) return 'Choose a nickname.';
  if (/[\s\x00-\x1f\x7f]/.test(nick)) return 'A nickname has no blanks.';
  if (bytesOf(nick).length > 30) return 'A nickname has at most 30 characters.';
  return '';
}

function startFrom(nick: string, team: string, channel: ChannelRef | null = null): void {
  const fault = validNick(nick);
  if (fault) {
    view.showLogin(fault);
    return;
  }
  stopWatching();
  // The name as the lobby or the page's own address holds it: a channel's name may
  // itself begin with '#'.
  state.joinChannel = channel;
  void logIn(nick, team.slice(0, 30));
}

// A value of the page's address as it is written (its escapes not decoded).
function rawQueryValue(key: string): string {
  for (const pair of location.search.slice(1).split('&')) {
    const equals = pair.indexOf('=');
    if (equals >= 0 && pair.slice(0, equals) === key) return pair.slice(equals + 1);
  }
  return '';
}

function wire(): void {
  view.loginForm.addEventListener('submit', (event) => {
    event.preventDefault();
    startFrom(view.loginNick.value.trim(), view.loginTeam.value.trim());
  });
  view.sayForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const text = view.say.value;
    if (text.length > 0 && state.core) {
      state.core.say(bytesOf(text));
      flush(performance.now());
    }
    view.say.value = '';
    view.say.blur();
  });
  view.say.addEventListener('focus', () => { state.chatting = true; repeater.releaseAll(); });
  view.say.addEventListener('blur', () => { state.chatting = false; });
  view.say.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') view.say.blur();
  });
  view.startButton.addEventListener('click', () => { act(Action.START_STOP); view.startButton.blur(); });
  view.pauseButton.addEventListener('click', () => { act(Action.PAUSE); view.pauseButton.blur(); });
  // The address holds the nick and team of the last login, so a reload logs in again.
  view.againButton.addEventListener('click', () => location.reload());
  view.repeatDelay.value = String(state.repeat.delayMs);
  view.repeatRate.value = String(state.repeat.rate);
  const saveRepeat = (): void => {
    state.repeat = {
      delayMs: clamp(Number(view.repeatDelay.value) || 0, 0, 1000),
      rate: clamp(Number(view.repeatRate.value) || 1, 1, 60),
    };
    try { localStorage.setItem(SETTINGS_KEY, JSON.stringify(state.repeat)); } catch { /* not kept */ }
  };
  view.repeatDelay.addEventListener('change', saveRepeat);
  view.repeatRate.addEventListener('change', saveRepeat);

  document.addEventListener('keydown', (event) => {
    if (!state.core || view.gameView.hidden || event.target instanceof HTMLInputElement) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      view.say.focus();
      return;
    }
    if (event.altKey || event.metaKey) return;
    if (repeater.press(event.code, performance.now())) {
      event.preventDefault();
      state.pendingKeyAt.push(event.timeStamp);
    }
  });
  document.addEventListener('keyup', (event) => repeater.release(event.code));
  window.addEventListener('blur', () => repeater.releaseAll());
  setInterval(() => {
    if (document.hidden && state.core) {
      const now = performance.now();
      repeater.due(now);
      state.core.tick(now);
      keepAlive(now);
      flush(now);
    }
  }, BACKGROUND_TICK_MS);

  view.watch.back.addEventListener('click', () => backToLobby(''));
  setInterval(() => { void refreshLobby(); }, LOBBY_REFRESH_MS);
  document.addEventListener('visibilitychange', () => { void refreshLobby(); });

  const query = new URLSearchParams(location.search);
  const nick = query.get('nick');
  // A channel in the address is its id, byte for byte: read before any decoding.
  const watched = rawQueryValue('watch');
  if (nick !== null) {
    view.loginNick.value = nick;
    view.loginTeam.value = query.get('team') ?? '';
    const channel = rawQueryValue('channel');
    startFrom(nick.trim(), (query.get('team') ?? '').trim(), channel ? channelOfId(channel) : null);
  } else if (watched) {
    void watch(channelOfId(watched));
  } else {
    void refreshLobby();
  }
  requestAnimationFrame(frame);
}

// For tests and the curious: how many frames were drawn and actions taken, and the
// key-to-drawn delays.
Object.assign(window, {
  lineblox: {
    get frames() { return state.frames; },
    get actions() { return state.actions; },
    get keyToDrawMs() { return [...state.keyToDrawMs]; },
  },
});

wire();
