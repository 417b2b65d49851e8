#!/usr/bin/python3
# The many-unit bench's client as a hand-written pyserial script with a thread per port
# (Debian's python3-serial): each thread reads its unit's frames until the line has been quiet
# for 80 ms, checks the block check (XOR of every character after STX up to ETX) and answers
# ACK, or NAK to a broken frame. Lines as kxpz-run shows them ("RD:" and "SD:" in HEX), so the
# bench counts the answers alike. Ends after SECONDS. The character format is left at 8N1: a
# pseudo-terminal carries the bytes alike, and pyserial cannot set 7E1 on one set before (EINVAL).
# Usage: pyserial_units_threads.py SECONDS DEVICE...
import sys
import threading
import time

import serial

lock = threading.Lock()


def show(line):
    with lock:
        sys.stdout.write(time.strftime("%H:%M:%S ") + line + "\n")
        sys.stdout.flush()


def intact(frame):
    if len(frame) < 3 or frame[0] != 0x02 or frame[-2] != 0x03:
        return False
    check = 0
    for byte in frame[1:-1]:
        check ^= byte
    return check == frame[-1]


def serve(device, end):
    try:
        port = serial.Serial(device, 9600, timeout=0.08)
    except Exception as e:  # noqa: BLE001 - any port it cannot open is counted by the bench
        show("cannot open %s: %s" % (device, e))
        return
    try:
        while time.monotonic() < end:
            frame = port.read(1)
            if not frame:
                continue
            # Each read waits 80 ms at most from its own start: one that brings nothing ends it.
            while True:
                more = port.read(port.in_waiting or 1)
                if not more:
                    break
                frame += more
            show("RD:" + frame.hex(" ").upper())
            answer = b"\x06" if intact(frame) else b"\x15"
            port.write(answer)
            show("SD:" + answer.hex().upper())
    except Exception as e:  # noqa: BLE001
        show("lost %s: %s" % (device, e))
    finally:
        port.close()


def main():
    seconds, devices = float(sys.argv[1]), sys.argv[2:]
    end = time.monotonic() + seconds
    threads = [threading.Thread(target=serve, args=(d, end), daemon=True) for d in devices]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


main()
