# Headless Chromium for the end-to-end tests, driven through the DevTools
# protocol on a pipe (--remote-debugging-pipe: JSON messages ended by NUL
# on descriptors 3 and 4), so no WebSocket client is needed to drive it.
import base64
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


def available():
    return shutil.which("chromium") is not None


class Browser:
    def __init__(self, width=1000, height=700):
        self.profile = tempfile.mkdtemp(prefix="quillon-chromium-")
        to_chrome_r, self._to_chrome = os.pipe()
        self._from_chrome, from_chrome_w = os.pipe()
        # The browser reads descriptor 3 and writes 4 (kept open past the
        # child's closing of the rest, which comes after this).
        def child_fds():
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)

        self.proc = subprocess.Popen(
            ["chromium", "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
             "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--mute-audio",
             f"--user-data-dir={self.profile}", f"--window-size={width},{height}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=child_fds, pass_fds=(3, 4))
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self._next = 0
        self._answers = {}
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.session = None

    def _read(self):
        buf = b""
        while True:
            try:
                chunk = os.read(self._from_chrome, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buf += chunk
            while b"\0" in buf:
                msg, buf = buf.split(b"\0", 1)
                m = json.loads(msg)
                if "id" in m:
                    with self._cond:
                        self._answers[m["id"]] = m
                        self._cond.notify_all()
        with self._cond:
            self._answers[None] = {"error": "the browser ended"}
            self._cond.notify_all()

    def call(self, method, params=None, session=True, timeout=30):
        with self._cond:
            self._next += 1
            mid = self._next
        msg = {"id": mid, "method": method, "params": params or {}}
        if session and self.session:
            msg["sessionId"] = self.session
        os.write(self._to_chrome, json.dumps(msg).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._cond:
            while mid not in self._answers:
                left = deadline - time.monotonic()
                if left <= 0 or None in self._answers:
                    raise TimeoutError(f"the browser did not answer {method}")
                self._cond.wait(left)
            m = self._answers.pop(mid)
        if "error" in m:
            raise RuntimeError(f"{method}: {m['error']}")
        return m.get("result", {})

    def open(self, url):
        """A new tab at `url`, attached; later calls go to it."""
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.call("Page.enable")
        self.call("Page.navigate", {"url": url})

    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return r.get("result", {}).get("value")

    def rows(self):
        """The terminal's rows as the page shows them."""
        return self.evaluate(
            "Array.from(document.querySelectorAll('.xterm-rows > div')).map(d => d.textContent)") or []

    def wait_rows(self, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            rows = self.rows()
            if predicate(rows):
                return rows
            time.sleep(0.1)
        raise TimeoutError("the page never showed it; rows:\n" + "\n".join(self.rows()))

    def cursor(self):
        """Where the terminal's cursor is, 1-based (column, row)."""
        v = self.evaluate("(function(){var r=document.querySelector('.xterm-rows');"
                          "var c=r&&r.querySelector('.xterm-cursor');if(!c)return null;"
                          "var row=c.closest('.xterm-rows > div');var rows=Array.from(r.children);"
                          "var x=0;for(var n=c;n&&n.parentElement!==row;n=n.parentElement);"
                          "var cells=0;for(var s=row.firstChild;s&&s!==n;s=s.nextSibling)"
                          "cells+=s.textContent.length;"
                          "return [cells+1, rows.indexOf(row)+1]})()")
        return tuple(v) if v else None

    def wait_cursor(self, col, row, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.cursor() == (col, row):
                return
            time.sleep(0.05)
        raise TimeoutError(f"the cursor never came to {col},{row} (at {self.cursor()}):\n" + "\n".join(self.rows()))

    def shows(self, text, timeout=30):
        return self.wait_rows(lambda rows: any(text in r for r in rows), timeout)

    def type(self, text, pace=0.01):
        """Keys as a typist's, one at a time; \\r is Enter."""
        for ch in text:
            if ch == "\r":
                self.key_enter()
            else:
                self.call("Input.insertText", {"text": ch})
            if pace:
                time.sleep(pace)

    def paste(self, text):
        self.call("Input.insertText", {"text": text})

    def key_enter(self):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", {"type": kind, "key": "Enter", "code": "Enter",
                                                 "windowsVirtualKeyCode": 13, "nativeVirtualKeyCode": 13})

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=5)
        except Exception:  # noqa: BLE001
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for fd in (self._to_chrome, self._from_chrome):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)
