// Server text is bytes: each run of bytes from 0x80 up is shown as UTF-8 when it is
// valid UTF-8, else byte by byte as Windows-1252 (what older clients send), so a line
// that puts a UTF-8 name beside Latin-1 words shows both right; the attribute bytes are
// removed. The page sends what the player types as UTF-8. Nothing here ever builds markup.
const utf8 = new TextDecoder('utf-8', { fatal: true });
const single = new TextDecoder('windows-1252');
const encoder = new TextEncoder();

// The colour and style bytes a server text may carry.
const ATTRIBUTE_BYTES = new Set([2, 3, 4, 5, 6, 8, 12, 14, 15, 16, 17, 19, 20, 22, 23, 24, 25, 31]);

// Control characters left once the attribute bytes are out (a bell, an escape, a stray
// C1 code) have nothing to show. Nor have the bidirectional embeddings, overrides and
// isolates: one in a name would turn the page's own words after it around.
const CONTROLS = /[\x00-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]/g;

function decoded(bytes: Uint8Array): string {
  try {
    return utf8.decode(bytes);
  } catch {
    let text = '';
    for (let i = 0; i < bytes.length;) {
      const high = bytes[i] >= 0x80;
      let end = i;
      while (end < bytes.length && (bytes[end] >= 0x80) === high) ++end;
      const run = bytes.subarray(i, end);
      if (!high) {
        text += String.fromCharCode(...run);
      } else {
        try {
          text += utf8.decode(run);
        } catch {
          text += single.decode(run);
        }
      }
      i = end;
    }
    return text;
  }
}

export function shown(bytes: Uint8Array): string {
  return decoded(bytes.filter((b) => !ATTRIBUTE_BYTES.has(b))).replace(CONTROLS, '');
}

export function bytesOf(text: string): Uint8Array {
  return encoder.encode(text);
}

const UNRESERVED = /[A-Za-z0-9\-._~]/;

// A channel's id: its name byte for byte as a query value, every byte but the unreserved
// ones written %XX, as the server's status document writes it. Two channels may show
// alike (a Latin-1 "caf\xE9" and a UTF-8 "café"); their ids differ.
export function idOf(name: Uint8Array): string {
  let id = '';
  for (const b of name) {
    const c = String.fromCharCode(b);
    id += b < 0x80 && UNRESERVED.test(c) ? c : `%${b.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return id;
}

// The name bytes of an id (a broken escape stays as it is).
export function bytesOfId(id: string): Uint8Array {
  const bytes: number[] = [];
  for (let i = 0; i < id.length; ++i) {
    const escape = id[i] === '%' ? /^[0-9A-Fa-f]{2}$/.exec(id.slice(i + 1, i + 3)) : null;
    if (escape) {
      bytes.push(parseInt(escape[0], 16));
      i += 2;
    } else {
      bytes.push(...encoder.encode(id[i]));
    }
  }
  return new Uint8Array(bytes);
}

// A text the server sent inside a JSON document (already decoded as shown() decodes
// bytes): shown without its control characters, the attribute bytes among them.
export function plain(text: unknown): string {
  return typeof text === 'string' ? text.replace(CONTROLS, '') : '';
}

// Names are the same whatever the case of their ASCII letters, as the server compares them.
export function asciiLowered(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}
