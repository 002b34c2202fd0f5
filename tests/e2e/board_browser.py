# quillon-board's web page with headless Chromium: the page at / holds the
# terminal, which opens the WebSocket at /ws; the caller types the form
# and the report equals golden/board_report.nfo byte for byte; the logo's line
# art shows as box characters, not replacement marks (a screenshot is
# saved and its path printed). Nothing but / and /ws is served, another
# site's page may not open the WebSocket, and frames are bounded.
import os
import socket
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import browser as BR  # noqa: E402
import caller as C  # noqa: E402
import ways as W  # noqa: E402

check = C.check
LISTEN = ["--listen", "127.0.0.1:0", "--listen", "ws://127.0.0.1:0"]
# Where the screenshot stays after the test.
OUT = os.path.join(os.path.abspath(os.environ.get("QUILLON_BIN", ".")), "test-output", "board_browser")


def browser_form():
    if not BR.available():
        print("SKIPPED: chromium is not installed (scripts/deps.sh installs it); browser_form did not run")
        return
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=2, args=LISTEN)
        b = BR.Browser()
        try:
            expected = W.golden_report()
            b.open(f"http://127.0.0.1:{board.ports['ws']}/")
            b.shows("Your handle:")
            b.type("kelda\r")
            rows = b.shows("hANDLE: [")
            text = "\n".join(rows)
            check("█████" in text and "▒▒▒▒▒▒" in text and "────── [ZORVANiA] ───" in text,
                  f"browser: the logo's line art is not there:\n{text}")
            check("\ufffd" not in text, f"browser: replacement marks:\n{text}")
            os.makedirs(OUT, exist_ok=True)
            print("screenshot:", b.screenshot(os.path.join(OUT, "form.png")))
            # Typed, as a caller types, each answer once its field is shown.
            for i, answer in enumerate(C.ANSWERS):
                col, row, _ = C.FORM_FIELDS[i]
                b.wait_cursor(col, row)
                b.type(answer + "\r")
            b.shows("[the call has ended]")
            W.check_lone_call(board, "ws", "browser", expected, ' handle "kelda" level 0 ')
        finally:
            b.close()
            board.finish()


def http_get(port, path, origin=None, method="GET"):
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(10)
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
    if origin:
        head += f"Origin: {origin}\r\n"
    s.sendall((head + "\r\n").encode())
    got = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        got += chunk
    s.close()
    return got


def served_and_refused():
    """What the board answers, path by path, and which WebSockets it takes."""
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=1, args=["--listen", "ws://127.0.0.1:0"])
        try:
            port = board.ports["ws"]
            page = http_get(port, "/")
            check(page.startswith(b"HTTP/1.1 200 OK\r\n") and b"new WebSocket(" in page and b"xterm" in page,
                  f"/: {page[:200]!r}")
            for path, method, status in [("/index.html", "GET", b"404"), ("/ws/", "GET", b"404"),
                                         ("/../etc/passwd", "GET", b"404"), ("/node_modules/", "GET", b"404"),
                                         ("/", "POST", b"405"), ("/ws", "GET", b"400")]:
                got = http_get(port, path, method=method)
                check(got.startswith(b"HTTP/1.1 " + status), f"{method} {path}: {got[:80]!r}")
            for origin, taken in [(f"http://127.0.0.1:{port}", True), (f"https://127.0.0.1:{port}", True),
                                  ("http://evil.example", False), (f"http://127.0.0.1:{port}.evil.example", False),
                                  ("null", False), (None, False)]:
                # Counted before the call: its hang-up line may be written
                # before the socket's close returns here.
                lines = len(board.log())
                sock, response, _ = W.ws_handshake(port, origin)
                ok = response.startswith(b"HTTP/1.1 101 ")
                check(ok == taken, f"Origin {origin}: {response[:60]!r}")
                if not taken:
                    check(response.startswith(b"HTTP/1.1 403 "), f"Origin {origin}: {response[:60]!r}")
                sock.close()
                if taken:
                    board.wait_log(lines + 1)  # the hang-up before the handle
            refusals = [line for line in board.log() if "foreign origin" in line]
            check(len(refusals) == 4 and refusals[0].endswith(
                "refused: a WebSocket from the foreign origin http://evil.example via ws from 127.0.0.1"),
                f"foreign origins: log {board.log()}")
            check(board.doors() == [], "no door for a refused WebSocket")
        finally:
            board.finish()


def bounded_frames():
    """A frame over the bound ends the call (close 1009), as does an
    unmasked one (1002); a ping is answered."""
    cases = [(W.ws_frame(2, b"x" * (16 * 1024 + 1)), 1009, "a frame too long"),
             (W.ws_frame(2, b"abc", mask=False), 1002, "an unmasked frame"),
             (bytes([0x82, 0xFF]) + (1 << 62).to_bytes(8, "big") + b"\0\0\0\0", 1009, "a frame too long")]
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=4, args=["--listen", "ws://127.0.0.1:0"])
        try:
            port = board.ports["ws"]
            for frame, code, why in cases:
                c = W.WsCaller(port)
                c.wait_for(b"Your handle: ")
                c._raw_send(frame, framed=True)
                check(c.wait_closed(10) and c.close_code == code, f"{why}: closed {c.closed} with {c.close_code}")
                c.close()
                check(any(line.endswith(f"ended: the browser sent {why} via ws from 127.0.0.1")
                          for line in board.log()), f"{why}: log {board.log()}")
            c = W.WsCaller(port)
            c.wait_for(b"Your handle: ")
            c._raw_send(W.ws_frame(9, b"are you there"), framed=True)
            c.type("kelda\r")
            c.wait_for(C.field_start(0))
            c.close()
        finally:
            board.finish()


for case in (browser_form, served_and_refused, bounded_frames):
    # A case named on the command line runs alone.
    if not sys.argv[1:] or case.__name__ in sys.argv[1:]:
        C.run_case(case, C.failures)
C.report(C.failures)
