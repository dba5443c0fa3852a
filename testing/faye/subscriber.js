// faye's own Node client on one channel, the yardstick of the push benchmark.
//   NODE_EXTRA_CA_CERTS=certificates/ca.pem node subscriber.js PORT CHANNEL COUNT
// Prints "ready" once subscribed, then "received N in MS ms" (first to last
// message) when COUNT messages came or none came for five seconds.
'use strict';

const faye = require('faye');

const [port, channel, count] = process.argv.slice(2);
const client = new faye.Client('https://127.0.0.1:' + port + '/faye');
let received = 0;
let first = 0;
let last = 0;
let idle = null;

const report = () => {
  console.log('received ' + received + ' in ' + (last - first).toFixed(3) + ' ms');
  process.exit(0);
};

client.subscribe(channel, () => {
  const now = performance.now();
  if (received === 0) first = now;
  last = now;
  received += 1;
  clearTimeout(idle);
  if (received >= Number(count)) return report();
  idle = setTimeout(report, 5000);
}).then(() => console.log('ready'));
