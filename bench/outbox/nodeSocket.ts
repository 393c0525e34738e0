// `Platform.connectSocket` for Node over the `ws` client, shaped like the browser's: the
// promise settles on open, and a close is reported only for a socket that opened.
import type { SocketConnection, SocketHandlers } from '../../web/src/platform/types';
import { WebSocket } from 'ws';

export function connectSocket(url: string, handlers: SocketHandlers): Promise<SocketConnection> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    let opened = false;
    socket.on('open', () => {
      opened = true;
      resolve({ send: (data) => socket.send(data), close: () => socket.close() });
    });
    socket.on('message', (data: Buffer) => handlers.onMessage(data.toString('utf8')));
    socket.on('error', (error) => {
      if (opened) handlers.onError(error.message);
      else reject(error);
    });
    socket.on('close', (code, reason) => {
      if (opened) handlers.onClose(code, reason.toString('utf8'));
    });
  });
}
