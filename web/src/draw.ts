// Drawing on canvases, from the snapshot alone: a field (cells, the falling piece and
// its landing shadow), the next piece. Cells 1 to 5 are colours, 6 to 14 the specials
// a c n r s b g q o drawn as their letters.
import { FIELD_HEIGHT, FIELD_WIDTH, OwnGame } from './core';

const COLOURS = ['#101418', '#35c2e0', '#e8c531', '#3a6ee8', '#4cc75a', '#e0463a'];
const SPECIAL_LETTERS = 'acnrsbgqo';
const SPECIAL_BACK = '#f2f2f2';
const SPECIAL_TEXT = '#8a1c7c';
const GRID = '#1b2128';

// Sizes a canvas for `columns` x `rows` cells of the size its CSS box gives it.
function prepare(canvas: HTMLCanvasElement, columns: number, rows: number): number {
  const ratio = window.devicePixelRatio || 1;
  const cssWidth = canvas.clientWidth || canvas.width;
  const cell = Math.max(2, Math.floor((cssWidth * ratio) / columns));
  if (canvas.width !== cell * columns || canvas.height !== cell * rows) {
    canvas.width = cell * columns;
    canvas.height = cell * rows;
  }
  return cell;
}

function drawCell(g: CanvasRenderingContext2D, x: number, y: number, cell: number, value: number): void {
  if (value >= 6 && value <= 14) {
    g.fillStyle = SPECIAL_BACK;
    g.fillRect(x * cell + 1, y * cell + 1, cell - 2, cell - 2);
    if (cell >= 8) {
      g.fillStyle = SPECIAL_TEXT;
      g.font = `bold ${Math.floor(cell * 0.75)}px sans-serif`;
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      g.fillText(SPECIAL_LETTERS[value - 6], x * cell + cell / 2, y * cell + cell / 2 + 1);
    }
    return;
  }
  if (value < 1 || value > 5) return;
  g.fillStyle = COLOURS[value];
  g.fillRect(x * cell + 1, y * cell + 1, cell - 2, cell - 2);
}

export function drawField(canvas: HTMLCanvasElement, field: Uint8Array, own: OwnGame | null,
                          dimmed: boolean): void {
  const g = canvas.getContext('2d');
  if (!g) return;
  const cell = prepare(canvas, FIELD_WIDTH, FIELD_HEIGHT);
  g.fillStyle = COLOURS[0];
  g.fillRect(0, 0, canvas.width, canvas.height);
  if (cell >= 10) {
    g.strokeStyle = GRID;
    g.lineWidth = 1;
    g.beginPath();
    for (let x = 1; x < FIELD_WIDTH; ++x) { g.moveTo(x * cell + 0.5, 0); g.lineTo(x * cell + 0.5, canvas.height); }
    for (let y = 1; y < FIELD_HEIGHT; ++y) { g.moveTo(0, y * cell + 0.5); g.lineTo(canvas.width, y * cell + 0.5); }
    g.stroke();
  }
  for (let y = 0; y < FIELD_HEIGHT; ++y) {
    for (let x = 0; x < FIELD_WIDTH; ++x) drawCell(g, x, y, cell, field[y * FIELD_WIDTH + x]);
  }
  if (own && own.hasPiece && !own.lost) {
    g.strokeStyle = COLOURS[own.pieceColour] ?? '#ffffff';
    g.lineWidth = Math.max(1, Math.floor(cell / 8));
    for (const [x, y] of own.pieceCells) {
      const gy = y + own.drop;
      if (gy >= 0 && own.drop > 0) g.strokeRect(x * cell + 2, gy * cell + 2, cell - 4, cell - 4);
    }
    for (const [x, y] of own.pieceCells) if (y >= 0) drawCell(g, x, y, cell, own.pieceColour);
  }
  if (dimmed) {
    g.fillStyle = 'rgba(0, 0, 0, 0.55)';
    g.fillRect(0, 0, canvas.width, canvas.height);
  }
}

export function drawNext(canvas: HTMLCanvasElement, own: OwnGame | null): void {
  const g = canvas.getContext('2d');
  if (!g) return;
  const cell = prepare(canvas, 4, 4);
  g.fillStyle = COLOURS[0];
  g.fillRect(0, 0, canvas.width, canvas.height);
  if (!own) return;
  const xs = own.nextCells.map(([x]) => x);
  const ys = own.nextCells.map(([, y]) => y);
  const dx = (4 - (Math.max(...xs) - Math.min(...xs) + 1)) / 2 - Math.min(...xs);
  const dy = (4 - (Math.max(...ys) - Math.min(...ys) + 1)) / 2 - Math.min(...ys);
  for (const [x, y] of own.nextCells) {
    g.fillStyle = COLOURS[own.nextColour] ?? '#ffffff';
    g.fillRect((x + dx) * cell + 1, (y + dy) * cell + 1, cell - 2, cell - 2);
  }
}
