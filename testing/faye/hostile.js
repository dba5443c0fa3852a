// A push server that misbehaves, for tests: a TLS WebSocket on 127.0.0.1
// with the certificates of this folder, any path.
//   node hostile.js --mode MODE [--count N] [--size BYTES] [--port N]
// Every handshake request gets a reply. On the first socket only, once its
// handshake is answered (or at once with --eager), MODE follows:
//   flood     N binary frames of about BYTES bytes, each one message on a
//             channel nobody subscribed to
//   channels  N frames, each on a channel name never used before
//   nested    one frame holding a message nested BYTES arrays deep
//   none      nothing
// Later sockets get handshake replies only, as a server that recovered.
// Prints "listening PORT" once ready, "open N" for each socket, and
// "flushed" once the first socket's burst has left for the kernel.
'use strict';

const fs = require('fs');
const https = require('https');
const path = require('path');
const websocket = require('websocket-driver');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const mode = option('--mode', 'none');
const count = Number(option('--count', '1'));
const size = Number(option('--size', '0'));
const eager = args.includes('--eager');

const folder = path.join(__dirname, 'certificates');
const server = https.createServer({
  cert: fs.readFileSync(path.join(folder, 'server.pem')),
  key: fs.readFileSync(path.join(folder, 'server.key')),
});

function burst(driver, socket) {
  const frames = [];
  if (mode === 'flood') {
    const head = '[{"channel":"/flood","pad":"';
    const pad = 'a'.repeat(Math.max(0, size - head.length - 4));
    const frame = Buffer.from(head + pad + '"}]');
    for (let n = 0; n < count; ++n) frames.push(frame);
  } else if (mode === 'channels') {
    for (let n = 0; n < count; ++n) frames.push(Buffer.from('[{"channel":"/invented/' + n + '"}]'));
  } else if (mode === 'nested') {
    frames.push(Buffer.from('[{"channel":"/deep","data":' + '['.repeat(size) + ']'.repeat(size) + '}]'));
  }
  // One frame a turn of the event loop: written all at once, hundreds of
  // megabytes are framed and encrypted before any of it leaves, and the
  // server answers nobody else for that long, on a loaded machine minutes.
  let next = 0;
  const sendNext = () => {
    if (socket.destroyed) return;
    if (next < frames.length) {
      driver.binary(frames[next++]);
      setImmediate(sendNext);
      return;
    }
    const check = setInterval(() => {
      if (socket.writableLength === 0) {
        clearInterval(check);
        console.log('flushed');
      }
    }, 20);
  };
  sendNext();
}

let sockets = 0;
server.on('upgrade', (request, socket, body) => {
  if (!websocket.isWebSocket(request)) return socket.end();
  const first = ++sockets === 1;
  console.log('open ' + sockets);
  const driver = websocket.http(request, { maxLength: 1 << 26 });
  // Written straight to the socket, so its buffer shows what the client
  // has not taken yet.
  driver.io.on('data', (chunk) => socket.write(chunk));
  socket.on('data', (chunk) => driver.io.write(chunk));
  socket.on('error', () => {});
  socket.on('close', () => driver.io.end());
  driver.on('open', () => {
    if (first && eager) burst(driver, socket);
  });
  driver.messages.on('data', (message) => {
    let parsed;
    try { parsed = JSON.parse(message.toString()); } catch (error) { return; }
    if (parsed.channel !== '/meta/handshake') return;
    driver.text(JSON.stringify([{ channel: '/meta/handshake', successful: true, version: '1.0',
                                  supportedConnectionTypes: ['websocket'], clientId: 'h' + sockets }]));
    if (first && !eager) burst(driver, socket);
  });
  if (body && body.length) driver.io.write(body);
  driver.start();
});

server.listen(Number(option('--port', '0')), '127.0.0.1', () => {
  console.log('listening ' + server.address().port);
});
process.on('SIGTERM', () => process.exit(0));
