// The client core in WebAssembly (the same session and engine as the terminal client
// and the bot) behind a small typed wrapper. Bytes cross as Uint8Array through the
// module's exchange buffer; the snapshot's fixed layout is read here and nowhere else
// (it mirrors web/wasm/bindings.cpp).
import createCore from 'lineblox-core';

export const FIELD_WIDTH = 12;
export const FIELD_HEIGHT = 22;
export const FIELD_CELLS = FIELD_WIDTH * FIELD_HEIGHT;
export const MAX_PLAYERS = 6;
const SNAPSHOT_LAYOUT = 3;

export enum Action {
  LEFT = 1, RIGHT = 2, ROTATE_CW = 3, ROTATE_CCW = 4, SOFT_DROP = 5, HARD_DROP = 6,
  DISCARD = 7, START_STOP = 8, PAUSE = 9,
}
export const USE_SPECIAL_ON = 10;  // + the target's number

export type GameState = 'stopped' | 'running' | 'paused';
const GAME_STATES: GameState[] = ['stopped', 'running', 'paused'];

export interface PlayerView {
  number: number;
  present: boolean;
  playing: boolean;
  out: boolean;
  level: number;
  nick: Uint8Array;
  team: Uint8Array;
  field: Uint8Array;  // 264 cells, row by row from the top
}

export interface OwnGame {
  lost: boolean;
  field: Uint8Array;
  hasPiece: boolean;
  pieceColour: number;
  pieceCells: Array<[number, number]>;
  drop: number;  // rows between the piece and its landing place
  nextColour: number;
  nextCells: Array<[number, number]>;
  level: number;
  lines: number;
  capacity: number;
  inventory: string;  // special letters, the first one used first
}

export interface Snapshot {
  own: number;
  inChannel: boolean;
  chanop: boolean;
  game: GameState;
  kicked: boolean;
  lastWinner: number;
  winnerNick: Uint8Array;  // as named when the win was announced
  winnerTeam: Uint8Array;
  refusal: Uint8Array;
  lastWords: Uint8Array;  // the server's text when the connection ended after it
  players: PlayerView[];  // index 0 unused, 1..6
  ownGame: OwnGame | null;
  partylineTotal: number;
  newPartyline: Uint8Array[];
  logTotal: number;
  newLog: Uint8Array[];  // game log lines (events) not seen yet
  winlist: Array<{ team: boolean; score: number; name: Uint8Array }>;
}

interface CoreModule {
  HEAPU8: Uint8Array;
  _lb_buffer(): number;
  _lb_reserve(size: number): number;
  _lb_start(seed: number): number;
  _lb_watch(): void;
  _lb_receive(size: number, nowMs: number): void;
  _lb_tick(nowMs: number): void;
  _lb_closed(nowMs: number): void;
  _lb_act(action: number): void;
  _lb_say(size: number): void;
  _lb_output(): number;
  _lb_snapshot(partylineFrom: number, logFrom: number): number;
}

class Reader {
  private at = 0;
  private readonly view: DataView;
  constructor(private readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  u8(): number { return this.bytes[this.at++]; }
  i32(): number { const v = this.view.getInt32(this.at, true); this.at += 4; return v; }
  bytesOf(n: number): Uint8Array { const b = this.bytes.slice(this.at, this.at + n); this.at += n; return b; }
  text(): Uint8Array { const n = this.u8() | (this.u8() << 8); return this.bytesOf(n); }
}

export class Core {
  private constructor(private readonly m: CoreModule) {}

  static async load(wasmUrl: string): Promise<Core> {
    const response = await fetch(wasmUrl);
    if (!response.ok) throw new Error(`${wasmUrl}: ${response.status} ${response.statusText}`);
    const wasmBinary = new Uint8Array(await response.arrayBuffer());
    return new Core(await createCore({ wasmBinary }) as CoreModule);
  }

  // A module built elsewhere (tests under node hand in the wasm bytes themselves).
  static async fromBinary(wasmBinary: Uint8Array): Promise<Core> {
    return new Core(await createCore({ wasmBinary }) as CoreModule);
  }

  private put(bytes: Uint8Array): void {
    const at = this.m._lb_reserve(bytes.length);
    this.m.HEAPU8.set(bytes, at);
  }

  private take(length: number): Uint8Array {
    const at = this.m._lb_buffer();
    return this.m.HEAPU8.slice(at, at + length);
  }

  // A fresh session; returns the login message to send.
  start(nick: Uint8Array, team: Uint8Array, seed: number): Uint8Array {
    const args = new Uint8Array(nick.length + 1 + team.length);
    args.set(nick, 0);
    args.set(team, nick.length + 1);
    this.put(args);
    return this.take(this.m._lb_start(seed));
  }

  // A fresh watcher's session: no login, nothing to send, every field another's.
  watch(): void { this.m._lb_watch(); }

  receive(bytes: Uint8Array, nowMs: number): void {
    this.put(bytes);
    this.m._lb_receive(bytes.length, nowMs);
  }

  tick(nowMs: number): void { this.m._lb_tick(nowMs); }
  closed(nowMs: number): void { this.m._lb_closed(nowMs); }
  act(action: number): void { this.m._lb_act(action); }

  say(text: Uint8Array): void {
    this.put(text);
    this.m._lb_say(text.length);
  }

  output(): Uint8Array { return this.take(this.m._lb_output()); }

  // The state; partyline and log lines only from the given counts on.
  snapshot(partylineFrom: number, logFrom: number): Snapshot {
    const r = new Reader(this.take(this.m._lb_snapshot(partylineFrom, logFrom)));
    if (r.u8() !== SNAPSHOT_LAYOUT) throw new Error('the game core and the page do not match');
    const own = r.u8();
    const inChannel = r.u8() === 1;
    const chanop = r.u8() === 1;
    const game = GAME_STATES[r.u8()] ?? 'stopped';
    const kicked = r.u8() === 1;
    const lastWinner = r.u8();
    const winnerNick = r.text();
    const winnerTeam = r.text();
    const refusal = r.text();
    const lastWords = r.text();
    const players: PlayerView[] = [];
    for (let n = 1; n <= MAX_PLAYERS; ++n) {
      const flags = r.u8();
      const level = r.i32();
      const nick = r.text();
      const team = r.text();
      players[n] = {
        number: n, present: (flags & 1) !== 0, playing: (flags & 2) !== 0, out: (flags & 4) !== 0,
        level, nick, team, field: r.bytesOf(FIELD_CELLS),
      };
    }
    let ownGame: OwnGame | null = null;
    if (r.u8() === 1) {
      const lost = r.u8() === 1;
      const field = r.bytesOf(FIELD_CELLS);
      const hasPiece = r.u8() === 1;
      const pieceColour = r.u8();
      const drop = r.i32();
      const pieceCells: Array<[number, number]> = [];
      for (let i = 0; i < 4; ++i) pieceCells.push([r.i32(), r.i32()]);
      const nextColour = r.u8();
      const nextCells: Array<[number, number]> = [];
      for (let i = 0; i < 4; ++i) nextCells.push([r.u8(), r.u8()]);
      const level = r.i32();
      const lines = r.i32();
      const capacity = r.u8();
      const inventory = String.fromCharCode(...r.text());
      ownGame = {
        lost, field, hasPiece, pieceColour, pieceCells, drop, nextColour, nextCells, level, lines,
        capacity, inventory,
      };
    }
    const partylineTotal = r.i32();
    const newPartyline: Uint8Array[] = [];
    for (let i = r.i32(); i > 0; --i) newPartyline.push(r.text());
    const logTotal = r.i32();
    const newLog: Uint8Array[] = [];
    for (let i = r.i32(); i > 0; --i) newLog.push(r.text());
    const winlist: Snapshot['winlist'] = [];
    for (let i = r.u8(); i > 0; --i) {
      const team = r.u8() === 1;
      const score = r.i32();
      winlist.push({ team, score, name: r.text() });
    }
    return {
      own, inChannel, chanop, game, kicked, lastWinner, winnerNick, winnerTeam, refusal, lastWords, players, ownGame, partylineTotal,
      newPartyline, logTotal, newLog, winlist,
    };
  }
}
