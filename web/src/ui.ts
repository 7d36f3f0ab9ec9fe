// The page's DOM: found or built once, then updated from the state each frame (the
// game view as a player, the watch view as a watcher). Every text that came from the
// server is set with textContent, never as markup, and an element is only touched when
// what it shows changed.
import { FIELD_CELLS, MAX_PLAYERS, Snapshot } from './core';
import { drawField, drawNext } from './draw';
import { KEY_HELP } from './keys';
import { ChannelStatus } from './lobby';
import { shown } from './text';

const SPECIAL_NAMES: Record<string, string> = {
  a: 'Add Line', c: 'Clear Line', n: 'Nuke Field', r: 'Random Clear', s: 'Switch Fields',
  b: 'Clear Specials', g: 'Gravity', q: 'Quake', o: 'Block Bomb',
};
const SCROLLBACK = 1000;   // partyline and log lines kept on the page
const OPPONENT_SLOTS = MAX_PLAYERS - 1;

function element<T extends HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`the page lacks #${id}`);
  return found as T;
}

function setText(node: HTMLElement, text: string): void {
  if (node.textContent !== text) node.textContent = text;
}

// Lines at the end of a scrolling list, which follows them unless the reader scrolled up.
function append(list: HTMLElement, lines: string[]): void {
  if (lines.length === 0) return;
  const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  for (const line of lines) {
    const row = document.createElement('div');
    row.textContent = line;
    list.append(row);
  }
  while (list.childElementCount > SCROLLBACK) list.firstElementChild?.remove();
  if (atBottom) list.scrollTop = list.scrollHeight;
}

// Another player's field with its label (number, nick, team, level) and mark (out,
// winner): the opponents of the game view, the six fields of the watch view.
interface FieldCard {
  root: HTMLElement;
  canvas: HTMLCanvasElement;
  label: HTMLElement;
  mark: HTMLElement;
  drawn: string;  // what the canvas shows, to skip redrawing an unchanged field
}

function fieldCard(parent: HTMLElement, className: string): FieldCard {
  const root = document.createElement('div');
  root.className = `${className} empty`;
  const label = document.createElement('div');
  label.className = 'label';
  const canvas = document.createElement('canvas');
  canvas.width = 120;
  canvas.height = 220;
  const mark = document.createElement('div');
  mark.className = 'mark';
  root.append(label, canvas, mark);
  parent.append(root);
  return { root, canvas, label, mark, drawn: '' };
}

function updateCard(card: FieldCard, s: Snapshot, n: number): void {
  const p = s.players[n];
  card.root.classList.toggle('empty', !p.present);
  const winner = p.present && s.game === 'stopped' && s.lastWinner === n;
  card.root.classList.toggle('out', p.present && p.out && !winner);
  card.root.classList.toggle('winner', winner);
  const team = p.team.length > 0 ? ` [${shown(p.team)}]` : '';
  const level = p.present && p.level > 0 ? ` L${p.level}` : '';
  setText(card.label, p.present ? `${n} ${shown(p.nick)}${team}${level}` : `${n}`);
  setText(card.mark, winner ? 'WINNER' : p.present && p.out ? 'OUT' : '');
  const key = p.present ? p.field.join('') : '';
  if (key !== card.drawn) {
    card.drawn = key;
    drawField(card.canvas, p.present ? p.field : new Uint8Array(FIELD_CELLS), null, false);
  }
}

function gameStateText(s: Snapshot): string {
  return s.game === 'running' ? 'Game running' : s.game === 'paused' ? 'Game paused' : 'No game';
}

export class View {
  readonly loginView = element<HTMLElement>('login-view');
  readonly loginForm = element<HTMLFormElement>('login-form');
  readonly loginNick = element<HTMLInputElement>('login-nick');
  readonly loginTeam = element<HTMLInputElement>('login-team');
  readonly loginStatus = element<HTMLElement>('login-status');
  readonly gameView = element<HTMLElement>('game-view');
  readonly sayForm = element<HTMLFormElement>('say-form');
  readonly say = element<HTMLInputElement>('say');
  readonly startButton = element<HTMLButtonElement>('start-button');
  readonly pauseButton = element<HTMLButtonElement>('pause-button');
  readonly againButton = element<HTMLButtonElement>('again-button');
  readonly repeatDelay = element<HTMLInputElement>('repeat-delay');
  readonly repeatRate = element<HTMLInputElement>('repeat-rate');
  readonly lobbyChannels = element<HTMLElement>('lobby-channels');
  readonly lobbyWinlist = element<HTMLElement>('lobby-winlist');
  readonly lobbyAbout = element<HTMLElement>('lobby-about');
  readonly watch = new WatchView();
  private readonly ownField = element<HTMLCanvasElement>('own-field');
  private readonly ownName = element<HTMLElement>('own-name');
  private readonly ownTeam = element<HTMLElement>('own-team');
  private readonly banner = element<HTMLElement>('banner');
  private readonly nextPiece = element<HTMLCanvasElement>('next-piece');
  private readonly ownLevel = element<HTMLElement>('own-level');
  private readonly ownLines = element<HTMLElement>('own-lines');
  private readonly gameState = element<HTMLElement>('game-state');
  private readonly operator = element<HTMLElement>('operator');
  private readonly nextSpecial = element<HTMLElement>('next-special');
  private readonly inventory = element<HTMLElement>('inventory');
  private readonly partyline = element<HTMLElement>('partyline');
  private readonly gameLog = element<HTMLElement>('game-log');
  private readonly winlist = element<HTMLElement>('winlist');
  private readonly cards: FieldCard[] = [];
  private inventoryShown = '';
  private winlistShown = '';
  private ownDrawn = '';

  constructor() {
    const help = element<HTMLTableElement>('key-help');
    for (const [keys, what] of KEY_HELP) {
      const row = help.insertRow();
      row.insertCell().textContent = keys;
      row.insertCell().textContent = what;
    }
    const opponents = element<HTMLElement>('opponents');
    for (let i = 0; i < OPPONENT_SLOTS; ++i) this.cards.push(fieldCard(opponents, 'opponent'));
  }

  showGame(): void {
    this.loginView.hidden = true;
    this.watch.root.hidden = true;
    this.gameView.hidden = false;
  }

  // The login form and the lobby.
  showLogin(status: string): void {
    this.gameView.hidden = true;
    this.watch.root.hidden = true;
    this.loginView.hidden = false;
    setText(this.loginStatus, status);
  }

  showWatch(channel: string): void {
    this.loginView.hidden = true;
    this.gameView.hidden = true;
    this.watch.start(channel);
  }

  addPartyline(lines: string[]): void { append(this.partyline, lines); }
  addGameLog(lines: string[]): void { append(this.gameLog, lines); }

  update(s: Snapshot, banner: string): void {
    const me = s.players[s.own];
    setText(this.ownName, me ? shown(me.nick) : '');
    setText(this.ownTeam, me && me.team.length > 0 ? `(${shown(me.team)})` : '');
    setText(this.banner, banner);
    const game = s.ownGame;
    const field = game ? game.field : me ? me.field : new Uint8Array(FIELD_CELLS);
    const ownKey = game
      ? `${game.pieceCells.join()}|${game.drop}|${game.lost}|${s.game}|${game.field.join('')}`
      : `${s.game}|${field.join('')}`;
    if (ownKey !== this.ownDrawn) {
      this.ownDrawn = ownKey;
      drawField(this.ownField, field, game, s.game === 'paused' || (game?.lost ?? false));
      drawNext(this.nextPiece, game);
    }
    setText(this.ownLevel, game ? String(game.level) : me && me.level > 0 ? String(me.level) : '–');
    setText(this.ownLines, game ? String(game.lines) : '–');
    setText(this.gameState, gameStateText(s));
    this.operator.hidden = !s.chanop;
    setText(this.startButton, s.game === 'stopped' ? 'Start' : 'Stop');
    this.startButton.disabled = s.game === 'paused';
    setText(this.pauseButton, s.game === 'paused' ? 'Go on' : 'Pause');
    this.pauseButton.disabled = s.game === 'stopped';
    this.updateInventory(game ? game.inventory : '', game ? game.capacity : 0);
    this.updateOpponents(s);
    this.updateWinlist(s);
  }

  private updateInventory(inventory: string, capacity: number): void {
    const key = `${inventory}/${capacity}`;
    if (key === this.inventoryShown) return;
    this.inventoryShown = key;
    const first = inventory[0];
    setText(this.nextSpecial, first ? `Next: ${SPECIAL_NAMES[first] ?? first}` : 'Next: –');
    const cells = [...inventory].map((letter) => {
      const cell = document.createElement('span');
      cell.textContent = letter;
      cell.title = SPECIAL_NAMES[letter] ?? letter;
      return cell;
    });
    this.inventory.replaceChildren(...cells);
    this.inventory.title = `${inventory.length} of ${capacity}`;
  }

  private updateOpponents(s: Snapshot): void {
    let slot = 0;
    for (let n = 1; n <= MAX_PLAYERS && slot < OPPONENT_SLOTS; ++n) {
      if (n === s.own) continue;
      updateCard(this.cards[slot++], s, n);
    }
  }

  private updateWinlist(s: Snapshot): void {
    const key = s.winlist.map((row) => `${row.team}${row.score}:${row.name.join()}`).join('|');
    if (key === this.winlistShown) return;
    this.winlistShown = key;
    const rows = s.winlist.map((row) => {
      const item = document.createElement('li');
      item.textContent = `${shown(row.name)}${row.team ? ' (team)' : ''} ${row.score}`;
      return item;
    });
    this.winlist.replaceChildren(...rows);
  }
}

// The watch view: the six fields of a channel's players, its game state, the partyline
// (read only) and the game log, and the way back to the lobby.
export class WatchView {
  readonly root = element<HTMLElement>('watch-view');
  readonly back = element<HTMLButtonElement>('watch-back');
  private readonly title = element<HTMLElement>('watch-title');
  private readonly state = element<HTMLElement>('watch-state');
  private readonly status = element<HTMLElement>('watch-status');
  private readonly topic = element<HTMLElement>('watch-topic');
  private readonly partyline = element<HTMLElement>('watch-partyline');
  private readonly gameLog = element<HTMLElement>('watch-log');
  private readonly cards: FieldCard[] = [];

  constructor() {
    const fields = element<HTMLElement>('watch-fields');
    for (let n = 1; n <= MAX_PLAYERS; ++n) this.cards.push(fieldCard(fields, 'watched'));
  }

  start(channel: string): void {
    setText(this.title, `Watching #${channel}`);
    setText(this.status, '');
    setText(this.topic, '');
    setText(this.state, 'Connecting…');
    this.partyline.replaceChildren();
    this.gameLog.replaceChildren();
    this.root.hidden = false;
  }

  setStatus(text: string): void { setText(this.status, text); }
  // What the server's status says of the channel: its topic and its places.
  setChannel(channel: ChannelStatus | null): void {
    setText(this.topic, channel ? [channel.topic, `${channel.players}/${channel.places} players`].filter(Boolean).join(' · ') : '');
  }
  addPartyline(lines: string[]): void { append(this.partyline, lines); }
  addGameLog(lines: string[]): void { append(this.gameLog, lines); }

  update(s: Snapshot): void {
    let state = gameStateText(s);
    if (s.game === 'stopped' && s.lastWinner > 0) {
      const team = s.winnerTeam.length > 0 ? ` (team ${shown(s.winnerTeam)})` : '';
      state = `${shown(s.winnerNick)} won${team}`;
    }
    setText(this.state, state);
    for (let n = 1; n <= MAX_PLAYERS; ++n) updateCard(this.cards[n - 1], s, n);
  }
}
