#!/usr/bin/python3
# The many-unit bench's client as a hand-written asyncio script over pyserial-asyncio (Debian's
# python3-serial-asyncio), one event loop for every port: each port's characters are gathered
# until the line has been quiet for 80 ms, then the block check (XOR of every character after
# STX up to ETX) is checked and the frame answered ACK, or NAK when broken. Lines as kxpz-run
# shows them ("RD:" and "SD:" in HEX), so the bench counts the answers alike. The character
# format is left at 8N1: a pseudo-terminal carries the bytes alike, and pyserial cannot set 7E1
# on one that was set before (termios EINVAL). Ends after SECONDS.
# Usage: pyserial_units_asyncio.py SECONDS DEVICE...
import asyncio
import sys
import time

import serial_asyncio


def show(line):
    sys.stdout.write(time.strftime("%H:%M:%S ") + line + "\n")
    sys.stdout.flush()


def intact(frame):
    if len(frame) < 3 or frame[0] != 0x02 or frame[-2] != 0x03:
        return False
    check = 0
    for byte in frame[1:-1]:
        check ^= byte
    return check == frame[-1]


class Unit(asyncio.Protocol):
    def __init__(self):
        self.transport = None
        self.frame = b""
        self.quiet = None

    def connection_made(self, transport):
        self.transport = transport

    def data_received(self, data):
        self.frame += data
        if self.quiet:
            self.quiet.cancel()
        self.quiet = asyncio.get_running_loop().call_later(0.08, self.answer)

    def answer(self):
        self.quiet = None
        frame, self.frame = self.frame, b""
        show("RD:" + frame.hex(" ").upper())
        reply = b"\x06" if intact(frame) else b"\x15"
        self.transport.write(reply)
        show("SD:" + reply.hex().upper())

    def connection_lost(self, exc):
        if exc:
            show("lost: %s" % exc)


async def main():
    seconds, devices = float(sys.argv[1]), sys.argv[2:]
    loop = asyncio.get_running_loop()
    for device in devices:
        try:
            await serial_asyncio.create_serial_connection(
                loop, Unit, device, baudrate=9600)
        except Exception as e:  # noqa: BLE001 - any port it cannot open is counted by the bench
            show("cannot open %s: %s" % (device, e))
    await asyncio.sleep(seconds)


asyncio.run(main())
