"""The benchmark's peer on Python: the `websockets` server of
python3-websockets at its best (compression off, no size limit, no pings,
uvloop's event loop and websockets' C speedups when bench/run.sh has made
them), counting messages as bench_ws_server does (see ws_server.cpp for the
lines it speaks)."""
import asyncio
import struct
import sys

import websockets

try:
    import uvloop
except ImportError:
    uvloop = None


class Tally:
    expected = 0
    count = 0
    errors = 0
    check = False
    announced = True


tally = Tally()


def arrived():
    tally.count += 1
    if tally.count == tally.expected and not tally.announced:
        tally.announced = True
        sys.stdout.write("done %d %d\n" % (tally.count, tally.errors))
        sys.stdout.flush()


async def handler(ws, path=None):
    following = 0
    async for message in ws:
        if tally.check:
            number = struct.unpack("<Q", message[:8])[0] if len(message) >= 8 else -1
            if number != following:
                tally.errors += 1
            following = number + 1
        arrived()


def command(line):
    word, value = line.split()
    tally.expected, tally.count, tally.errors = int(value), 0, 0
    tally.check = word == "check"
    tally.announced = False
    sys.stdout.write("ok\n")
    sys.stdout.flush()


async def main():
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    async with websockets.serve(handler, "127.0.0.1", 0, compression=None, max_size=None, max_queue=None,
                                ping_interval=None, backlog=2048) as server:
        port = server.sockets[0].getsockname()[1]
        sys.stdout.write("ready %d\n" % port)
        sys.stdout.flush()
        while True:
            line = await reader.readline()
            if not line:
                return
            command(line.decode())


if uvloop:
    uvloop.install()
asyncio.run(main())
