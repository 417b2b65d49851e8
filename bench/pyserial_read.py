#!/usr/bin/python3
# The Read bench's exchange as a hand-written pyserial client does it (Debian's python3-serial):
# write the Read request, then read until the line has been quiet for 80 ms, READS times over.
# Usage: pyserial_read.py DEVICE READS
import sys

import serial

device, reads = sys.argv[1], int(sys.argv[2])
port = serial.Serial(device, 9600, bytesize=serial.SEVENBITS, parity=serial.PARITY_EVEN,
                     stopbits=serial.STOPBITS_ONE, timeout=0.08)
request = b"\x021\x032"
for _ in range(reads):
    port.write(request)
    answer = b""
    for _ in range(13):  # the first character, within about a second
        answer = port.read(1)
        if answer:
            break
    # Each read waits 80 ms at most from its own start: one that brings nothing ends the answer.
    while True:
        more = port.read(port.in_waiting or 1)
        if not more:
            break
        answer += more
port.close()
