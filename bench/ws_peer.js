// The benchmark's peer on Node.js: the `ws` server from npm at its best
// (permessage-deflate off, no payload limit, with its native bufferutil and
// utf-8-validate when bench/run.sh has installed them), counting messages as
// bench_ws_server does (see ws_server.cpp for the lines it speaks).
'use strict';
const { WebSocketServer } = require('ws');
const readline = require('readline');

const tally = { expected: 0, count: 0, errors: 0, check: false, announced: true };

function arrived() {
  tally.count += 1;
  if (tally.count === tally.expected && !tally.announced) {
    tally.announced = true;
    process.stdout.write('done ' + tally.count + ' ' + tally.errors + '\n');
  }
}

const server = new WebSocketServer({ host: '127.0.0.1', port: 0, perMessageDeflate: false, maxPayload: 0, backlog: 2048 });
server.on('listening', () => process.stdout.write('ready ' + server.address().port + '\n'));
server.on('connection', (ws) => {
  let following = 0n;
  ws.on('message', (data) => {
    if (tally.check) {
      const number = data.length >= 8 ? data.readBigUInt64LE(0) : -1n;
      if (number !== following) tally.errors += 1;
      following = number + 1n;
    }
    arrived();
  });
  ws.on('error', () => {});
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [word, value] = line.split(' ');
  Object.assign(tally, { expected: Number(value), count: 0, errors: 0, check: word === 'check', announced: false });
  process.stdout.write('ok\n');
}).on('close', () => process.exit(0));
