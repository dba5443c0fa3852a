// A Bayeux server for tests: faye behind TLS on 127.0.0.1, path /faye.
//   node server.js --cert NAME [--port N] [--silent]
// NAME picks certificates/NAME.pem and .key. --silent accepts sockets but
// never answers a handshake. POST /publish with {"channel": ..., "data": ...}
// publishes through the server's own client; POST /burst with {"channel",
// "data", "count"} publishes that many copies, each with its number in
// data.n, as fast as the server takes them. Prints "listening PORT" once
// ready, "upgrade authorization=... extensions=..." for each WebSocket (the
// tests' tokens are made up), and "handshake", "subscribe CHANNEL" as clients
// get that far.
'use strict';

const fs = require('fs');
const https = require('https');
const path = require('path');
const faye = require('faye');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const certificate = option('--cert', 'server');
const port = Number(option('--port', '0'));
const silent = args.includes('--silent');

const folder = path.join(__dirname, 'certificates');
const server = https.createServer({
  cert: fs.readFileSync(path.join(folder, certificate + '.pem')),
  key: fs.readFileSync(path.join(folder, certificate + '.key')),
});

const bayeux = new faye.NodeAdapter({ mount: '/faye', timeout: 45 });
bayeux.addExtension({
  incoming(message, callback) {
    if (message.channel === '/meta/handshake') {
      if (silent) return;
      console.log('handshake');
    }
    if (message.channel === '/meta/subscribe') console.log('subscribe ' + message.subscription);
    callback(message);
  },
});
bayeux.attach(server);
server.on('upgrade', (request) => {
  const headers = request.headers;
  console.log('upgrade authorization=' + (headers.authorization || '') +
              ' extensions=' + (headers['sec-websocket-extensions'] || 'none'));
});

server.on('request', (request, response) => {
  if (request.method !== 'POST' || (request.url !== '/publish' && request.url !== '/burst')) return;
  let body = '';
  request.on('data', (chunk) => { body += chunk; });
  request.on('end', () => {
    const { channel, data, count } = JSON.parse(body);
    const client = bayeux.getClient();
    const sent = [];
    for (let n = 0; n < (request.url === '/burst' ? count : 1); ++n) {
      sent.push(client.publish(channel, request.url === '/burst' ? Object.assign({}, data, { n }) : data));
    }
    Promise.all(sent).then(
      () => { response.writeHead(200); response.end('published'); },
      (error) => { response.writeHead(500); response.end(String(error)); });
  });
});

server.listen(port, '127.0.0.1', () => {
  console.log('listening ' + server.address().port);
});
process.on('SIGTERM', () => process.exit(0));
