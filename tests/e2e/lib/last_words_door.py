#!/usr/bin/env python3
# A stand-in door for quillon-board's tests: on its telnet line (descriptor
# 3) it says "ready"; once the caller types q it leaves q.seen in its
# directory and waits for the test's go file there, then says its last
# words, hangs up as the door does (its end of the line shut both ways)
# and ends (level 0). The test decides what the board meets at once: the
# last words, the hang-up, the door's end and keys the caller sent after.
import os
import socket
import time

fd = int(os.environ.get("QUILLON_COM1", "fd:3").split(":")[1])
line = socket.socket(fileno=fd)
line.setblocking(True)
line.sendall(b"ready\r\n")
while True:
    chunk = line.recv(4096)
    if not chunk:
        raise SystemExit(99)
    if b"q" in chunk:
        break
open("q.seen", "w").close()
deadline = time.monotonic() + 60
while not os.path.exists("go") and time.monotonic() < deadline:
    time.sleep(0.02)
line.sendall(b"last words\r\n")
line.shutdown(socket.SHUT_RDWR)
