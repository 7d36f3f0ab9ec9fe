// The connections to the server's web port: a WebSocket on /play (a player) or
// /watch?channel=NAME (a watcher) of the page's own host, binary messages only. What
// arrives is a piece of the server's byte stream (messages end with 0xFF and may be
// split anywhere); what is sent is appended to the server's input as it is.
export interface Link {
  send(bytes: Uint8Array): void;
  close(): void;
}

// The path a watcher of a channel connects to, from the channel's id (its name without
// the '#', byte for byte, already percent-encoded).
export function watchPath(id: string): string {
  return `/watch?channel=${id}`;
}

// `why` is a sentence for the player; `reason` the server's own close reason, if any.
export function connect(path: string, onBytes: (bytes: Uint8Array) => void, onOpen: () => void,
                        onClose: (why: string, reason: string) => void): Link {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}${path}`);
  socket.binaryType = 'arraybuffer';
  let opened = false;
  socket.onopen = () => { opened = true; onOpen(); };
  socket.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) onBytes(new Uint8Array(event.data));
  };
  socket.onclose = (event) => {
    onClose(opened ? `The server closed the connection${event.reason ? ': ' + event.reason : ''}.`
                   : 'Could not reach the server.', event.reason);
  };
  return {
    send(bytes) { if (socket.readyState === WebSocket.OPEN && bytes.length > 0) socket.send(bytes); },
    close() { socket.close(); },
  };
}
