// The connection to the server's web port: a WebSocket on /play of the page's own
// host, binary messages only. What arrives is a piece of the server's byte stream
// (messages end with 0xFF and may be split anywhere); what is sent is appended to the
// server's input as it is.
export interface Link {
  send(bytes: Uint8Array): void;
  close(): void;
}

export function connect(onBytes: (bytes: Uint8Array) => void, onOpen: () => void,
                        onClose: (why: string) => void): Link {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}/play`);
  socket.binaryType = 'arraybuffer';
  let opened = false;
  socket.onopen = () => { opened = true; onOpen(); };
  socket.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) onBytes(new Uint8Array(event.data));
  };
  socket.onclose = (event) => {
    onClose(opened ? `The server closed the connection${event.reason ? ': ' + event.reason : ''}.`
                   : 'Could not reach the server.');
  };
  return {
    send(bytes) { if (socket.readyState === WebSocket.OPEN && bytes.length > 0) socket.send(bytes); },
    close() { socket.close(); },
  };
}
