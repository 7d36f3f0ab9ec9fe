// Keyboard play. A key acts at once when pressed; the keys that move (left, right,
// soft drop) act again while held: first after the repeat delay, then at the repeat
// rate. The browser's own key repeat is ignored so the player's settings rule. The
// loop calls `due` each frame (and from its background timer) to run the repeats.
import { Action, USE_SPECIAL_ON } from './core';

export interface RepeatSettings {
  delayMs: number;  // from the press to the first repeat
  rate: number;     // repeats per second after that
}

const MOVES: Record<string, number> = {
  ArrowLeft: Action.LEFT, ArrowRight: Action.RIGHT, ArrowDown: Action.SOFT_DROP,
  KeyH: Action.LEFT, KeyL: Action.RIGHT, KeyJ: Action.SOFT_DROP,
};
const ONCE: Record<string, number> = {
  ArrowUp: Action.ROTATE_CW, KeyX: Action.ROTATE_CW, KeyK: Action.ROTATE_CW,
  KeyZ: Action.ROTATE_CCW, ControlLeft: Action.ROTATE_CCW, ControlRight: Action.ROTATE_CCW,
  Space: Action.HARD_DROP, KeyD: Action.DISCARD,
};

// The help shown on the page, in the order of the keys above.
export const KEY_HELP: Array<[string, string]> = [
  ['← →', 'move'],
  ['↑ or X', 'rotate clockwise'],
  ['Z or Ctrl', 'rotate the other way'],
  ['↓', 'drop one row'],
  ['Space', 'drop'],
  ['1 – 6', 'use the first special on that player'],
  ['D', 'throw the first special away'],
  ['Enter', 'chat (Enter sends, Esc back to the game)'],
];

export function actionOf(code: string): { action: number; repeats: boolean } | null {
  if (code in MOVES) return { action: MOVES[code], repeats: true };
  if (code in ONCE) return { action: ONCE[code], repeats: false };
  const digit = /^(?:Digit|Numpad)([1-6])$/.exec(code);
  if (digit) return { action: USE_SPECIAL_ON + Number(digit[1]), repeats: false };
  return null;
}

interface Held { action: number; next: number; }

export class Repeater {
  private held = new Map<string, Held>();
  constructor(private readonly settings: () => RepeatSettings,
              private readonly act: (action: number) => void) {}

  press(code: string, now: number): boolean {
    const found = actionOf(code);
    if (!found) return false;
    if (this.held.has(code)) return true;  // the browser's own repeat
    this.act(found.action);
    if (found.repeats) this.held.set(code, { action: found.action, next: now + this.settings().delayMs });
    return true;
  }

  release(code: string): void { this.held.delete(code); }
  releaseAll(): void { this.held.clear(); }

  // Runs the repeats that fell due by `now` (a slow frame runs several, not one).
  due(now: number): void {
    const interval = 1000 / Math.max(1, this.settings().rate);
    for (const held of this.held.values()) {
      let count = 0;
      while (held.next <= now && count < 30) {
        this.act(held.action);
        held.next += interval;
        ++count;
      }
      if (held.next <= now) held.next = now + interval;
    }
  }
}
