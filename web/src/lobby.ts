// The lobby: the server at a glance from its status document (GET /status.json on the
// page's own host), fetched while the lobby is shown. Each channel with its players,
// places, topic, game and running time, a button to join it and one to watch it; the
// winlist's top ten. Built with textContent only: every name and topic is text.
import { bytesOf, bytesOfId, idOf, plain, shown } from './text';

// A channel as the page names it to the player (`name`, as shown) and to the server
// (`id`, its name byte for byte: see idOf).
export interface ChannelRef { name: string; id: string }

export function channelRef(name: string): ChannelRef {
  return { name, id: idOf(bytesOf(name)) };
}

// The channel of an id as the page's own address holds it (what the lobby wrote there,
// or a name typed by hand: escapes are bytes, anything else its UTF-8).
export function channelOfId(id: string): ChannelRef {
  const bytes = bytesOfId(id);
  return { name: shown(bytes), id: idOf(bytes) };
}

export interface ChannelStatus {
  name: string;
  id: string;
  topic: string;
  players: number;
  places: number;
  game: string;  // "stopped", "running" or "paused"
  gameSeconds: number;
}

export interface PlayerStatus { nick: string; team: string; channel: string; channelId: string; playState: string }

export interface ServerStatus {
  version: string;
  uptimeSeconds: number;
  channels: ChannelStatus[];
  players: PlayerStatus[];
  winlist: Array<{ name: string; team: boolean; score: number }>;
}

const STATUS_PATH = 'status.json';

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0;
}

function list(value: unknown): Array<Record<string, unknown>> {
  return Array.isArray(value) ? value.filter((v) => typeof v === 'object' && v !== null) : [];
}

// The document as the server wrote it, each field checked: a missing or odd field
// shows as empty, never as an error on the page. Names keep their control bytes out.
export function readStatus(document: unknown): ServerStatus {
  const d = (typeof document === 'object' && document !== null ? document : {}) as Record<string, unknown>;
  return {
    version: plain(d.version),
    uptimeSeconds: count(d.uptime_seconds),
    channels: list(d.channels).map((c) => ({
      name: typeof c.name === 'string' ? c.name : '',
      id: typeof c.id === 'string' ? c.id : channelRef(typeof c.name === 'string' ? c.name : '').id,
      topic: plain(c.topic),
      players: count(c.players),
      places: count(c.places),
      game: c.game === 'running' || c.game === 'paused' ? c.game : 'stopped',
      gameSeconds: count(c.game_seconds),
    })),
    players: list(d.players).map((p) => {
      const channel = typeof p.channel === 'string' ? p.channel : '';
      return {
        nick: plain(p.nick), team: plain(p.team), channel,
        channelId: typeof p.channel_id === 'string' ? p.channel_id : channelRef(channel).id,
        playState: plain(p.play_state),
      };
    }),
    winlist: list(d.winlist).map((w) => ({ name: plain(w.name), team: w.kind === 'team', score: count(w.score) })),
  };
}

export async function fetchStatus(): Promise<ServerStatus> {
  const response = await fetch(STATUS_PATH, { cache: 'no-store' });
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
  return readStatus(await response.json());
}

// 75 -> "1:15", 3725 -> "1:02:05".
export function duration(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  const two = (n: number): string => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

function gameText(c: ChannelStatus): string {
  if (c.game === 'running') return `Game running ${duration(c.gameSeconds)}`;
  if (c.game === 'paused') return `Game paused ${duration(c.gameSeconds)}`;
  return 'No game';
}

function node<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = ''): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text) made.textContent = text;
  return made;
}

const PLAY_MARKS: Record<string, string> = { playing: '', lost: ' (out)', none: '' };

export interface LobbyActions {
  join(channel: ChannelRef): void;
  watch(channel: ChannelRef): void;
}

// The lobby's part of the DOM, rebuilt only when more than the clocks changed (so a
// button is not replaced under a click every few seconds); the clocks are updated in
// place.
export class Lobby {
  private shown = '';
  private clocks: HTMLElement[] = [];

  constructor(private readonly channels: HTMLElement, private readonly winlist: HTMLElement,
              private readonly about: HTMLElement, private readonly actions: LobbyActions) {}

  show(status: ServerStatus): void {
    const players = status.players.length;
    this.about.textContent = `${players} player${players === 1 ? '' : 's'} · server ${status.version} · up ${duration(status.uptimeSeconds)}`;
    const key = JSON.stringify({ ...status, uptimeSeconds: 0, channels: status.channels.map((c) => ({ ...c, gameSeconds: 0 })) });
    if (key === this.shown) {
      status.channels.forEach((c, i) => { this.clocks[i].textContent = gameText(c); });
      return;
    }
    this.shown = key;
    this.clocks = [];
    const cards = status.channels.map((c) => this.channelCard(c, status.players.filter((p) => p.channelId === c.id)));
    if (cards.length === 0) cards.push(node('p', 'hint', 'No channels yet: log in to open one.'));
    this.channels.replaceChildren(...cards);
    const rows = status.winlist.map((w) => {
      const item = node('li', '');
      item.append(node('span', 'nick', w.name));
      if (w.team) item.append(node('span', 'team', ' (team)'));
      item.append(` ${w.score}`);
      return item;
    });
    this.winlist.replaceChildren(...rows);
  }

  private channelCard(c: ChannelStatus, players: PlayerStatus[]): HTMLElement {
    const card = node('article', `channel game-${c.game}`);
    const head = node('header', '');
    const clock = node('span', 'game', gameText(c));
    this.clocks.push(clock);
    head.append(node('span', 'channel-name', `#${plain(c.name)}`),
      node('span', 'places', `${c.players}/${c.places}`), clock);
    card.append(head);
    if (c.topic) card.append(node('p', 'topic', c.topic));
    const who = node('ul', 'members');
    for (const p of players) {
      const item = node('li', p.playState === 'lost' ? 'out' : '');
      item.append(node('span', 'nick', p.nick));
      if (p.team) item.append(node('span', 'team', ` [${p.team}]`));
      const mark = PLAY_MARKS[p.playState] ?? '';
      if (mark) item.append(mark);
      who.append(item);
    }
    card.append(who);
    const buttons = node('div', 'channel-actions');
    const join = node('button', 'join', 'Join');
    join.type = 'button';
    if (bytesOfId(c.id).some((b) => b === 0x20 || (b >= 0x09 && b <= 0x0d))) {
      // /join takes one word: a preset channel whose name holds a blank is only watched.
      join.disabled = true;
      join.title = 'This channel\'s name holds a blank, which /join cannot name.';
    } else {
      join.disabled = c.players >= c.places;
    }
    const ref = { name: plain(c.name), id: c.id };
    join.addEventListener('click', () => this.actions.join(ref));
    const watch = node('button', 'watch', 'Watch');
    watch.type = 'button';
    watch.addEventListener('click', () => this.actions.watch(ref));
    buttons.append(join, watch);
    card.append(buttons);
    card.dataset.channel = c.name;
    card.dataset.channelId = c.id;
    return card;
  }
}
