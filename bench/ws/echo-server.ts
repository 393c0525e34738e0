// A loopback WebSocket echo server for the bridge benchmark: every text frame goes back as it
// came. Prints its port on the first line of stdout, then serves until stdin closes.
//
//   npx tsx bench/ws/echo-server.ts [port=0]
import type { RawData, WebSocket } from 'ws';
import { WebSocketServer } from 'ws';

const requested = Number(process.argv[2] ?? '0');
const server = new WebSocketServer({
  host: '127.0.0.1',
  port: requested,
  perMessageDeflate: false,
});

server.on('connection', (socket: WebSocket) => {
  socket.on('message', (data: RawData, isBinary: boolean) => {
    socket.send(data, { binary: isBinary });
  });
});

server.on('listening', () => {
  const address = server.address();
  if (address !== null && typeof address === 'object') process.stdout.write(`${address.port}\n`);
});

// The driver ends the server by closing our stdin, so no server outlives its run.
process.stdin.resume();
process.stdin.on('end', () => {
  for (const client of server.clients) client.terminate();
  server.close(() => process.exit(0));
});
