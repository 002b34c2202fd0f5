#!/usr/bin/env python3
# A stand-in door for quillon-board's tests: on its telnet line (descriptor
# 3, as the board gives the door its caller) it asks for the window size
# and the terminal type, writes each report to naws.log in its directory
# ("COLUMNSxROWS" or "TTYPE name", one a line), shows "ready <size>" to the
# caller after each, and ends (level 0) when the caller types q.
import os

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
NAWS, TTYPE = 31, 24
fd = int(os.environ.get("QUILLON_COM1", "fd:3").split(":")[1])
os.write(fd, bytes([IAC, DO, NAWS, IAC, DO, TTYPE]))
log = open("naws.log", "a", buffering=1)
state, sb = "data", bytearray()
while True:
    chunk = os.read(fd, 4096)
    if not chunk:
        raise SystemExit(99)
    for b in chunk:
        if state == "data":
            if b == IAC:
                state = "iac"
            elif b == ord("q"):
                os.write(fd, b"bye\r\n")
                raise SystemExit(0)
        elif state == "iac":
            state = {SB: "sb", WILL: "option", 252: "option", DO: "option", 254: "option"}.get(b, "data")
            sb = bytearray()
        elif state == "option":
            if b == TTYPE and chunk:
                os.write(fd, bytes([IAC, SB, TTYPE, 1, IAC, SE]))
            state = "data"
        elif state == "sb":
            if b == IAC:
                state = "sb-iac"
            else:
                sb.append(b)
        elif state == "sb-iac":
            if b == SE:
                if sb[:1] == bytes([NAWS]) and len(sb) >= 5:
                    size = f"{sb[1] << 8 | sb[2]}x{sb[3] << 8 | sb[4]}"
                    log.write(size + "\n")
                    os.write(fd, f"ready {size}\r\n".encode())
                elif sb[:2] == bytes([TTYPE, 0]):
                    log.write("TTYPE " + sb[2:].decode("latin-1") + "\n")
                state = "data"
            else:
                sb.append(b)
                state = "sb"
