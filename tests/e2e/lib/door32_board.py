# A stand-in for a board that hands its caller to a door with a DOOR32.SYS:
# it accepts one telnet caller, negotiates with him as a board does (the
# server echoes, binary both ways, no go-ahead), writes door32.sys with comm
# type 2 and the socket's number, and runs the door with the socket
# inherited. When the door ends the caller is still the board's: it tells
# him the door's level on the same connection and says goodbye.
#
# usage: door32_board.py WORKDIR DOOR [ARG...]
# Says "door32 board: waiting for a caller on 127.0.0.1:PORT" on stderr and
# writes the door's level to WORKDIR/rc.
import os
import socket
import subprocess
import sys
import time

IAC, WILL, DO = 255, 251, 253
ECHO, SGA, BINARY = 1, 3, 0


def main():
    work, door = sys.argv[1], sys.argv[2:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    sys.stderr.write("door32 board: waiting for a caller on 127.0.0.1:%d\n" % listener.getsockname()[1])
    sys.stderr.flush()
    conn, _ = listener.accept()
    listener.close()
    conn.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY]))
    # The caller's answers, as far as they come within a second.
    conn.settimeout(0.2)
    deadline = time.monotonic() + 1
    while time.monotonic() < deadline:
        try:
            if not conn.recv(256):
                break
        except socket.timeout:
            pass
    conn.settimeout(None)
    fd = conn.fileno()
    lines = ["2", str(fd), "115200", "door32 board", "1", "Kelda Moss", "KELDA", "50", "60", "1", "1"]
    path = os.path.join(work, "door32.sys")
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLON_")}
    env.update({"QUILLON_DROPFILE": path, "TERM": "dumb"})
    with open(os.path.join(work, "door.out"), "wb") as out:
        level = subprocess.call(door, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, pass_fds=(fd,))
    with open(os.path.join(work, "rc"), "w") as f:
        f.write("%d\n" % level)
    conn.sendall(b"\r\nBack at the board, level %d.\r\n" % level)
    time.sleep(0.5)
    conn.close()


main()
