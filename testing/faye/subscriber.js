// faye's own Node client on one channel, the yardstick of the push benchmark.
//   NODE_EXTRA_CA_CERTS=certificates/ca.pem node subscriber.js PORT CHANNEL COUNT
// Prints "ready" once subscribed, then "received N in MS ms, cpu C ms,
// switches S" (first to last message: the time, the processor time and the
// voluntary context switches) when COUNT messages came, or none came for five
// seconds after SIGUSR2, which tells it the publisher is done: a server busy
// taking a large burst may hold its messages back for seconds after the
// first, and a quiet spell before the burst is all published is no end.
'use strict';

const faye = require('faye');

const [port, channel, count] = process.argv.slice(2);
const client = new faye.Client('https://127.0.0.1:' + port + '/faye');
let received = 0;
let first = 0;
let last = 0;
let idle = null;
let published = false;
let cpuAtFirst = null;
let cpuAtLast = null;

const cpu = () => {
  const usage = process.resourceUsage();
  return { ms: (usage.userCPUTime + usage.systemCPUTime) / 1000, switches: usage.voluntaryContextSwitches };
};

// A burst cut short is measured up to the report, five idle seconds later.
const report = () => {
  const end = cpuAtLast || cpu();
  const spent = cpuAtFirst ? end.ms - cpuAtFirst.ms : 0;
  const switches = cpuAtFirst ? end.switches - cpuAtFirst.switches : 0;
  console.log('received ' + received + ' in ' + (last - first).toFixed(3) + ' ms, cpu ' + spent.toFixed(3) +
              ' ms, switches ' + switches);
  process.exit(0);
};

client.subscribe(channel, () => {
  const now = performance.now();
  if (received === 0) {
    first = now;
    cpuAtFirst = cpu();
  }
  last = now;
  received += 1;
  clearTimeout(idle);
  if (received >= Number(count)) {
    cpuAtLast = cpu();
    return report();
  }
  if (published) idle = setTimeout(report, 5000);
}).then(() => console.log('ready'));

process.on('SIGUSR2', () => {
  published = true;
  clearTimeout(idle);
  idle = setTimeout(report, 5000);
});
