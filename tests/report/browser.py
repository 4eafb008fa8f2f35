"""Headless Chromium driven through the DevTools protocol, for the report's
browser tests (browser_test.py) and its benchmark (bench/report_open.py).

    with Browser(width=1400, height=1000) as b:
        b.open("file:///.../report.html")
        value = b.evaluate("moduletestReport.ready.then(() => 1)")
        b.screenshot("report.png")

The browser runs with a new empty profile, on a free port of loopback that
it picks itself (its DevToolsActivePort file names it), and is stopped when
the block ends, also when a test fails. Every wait has a time limit.
Needs the `websockets` package (Debian: python3-websockets).
"""
import asyncio
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websockets

BROWSERS = ("chromium", "chromium-browser", "google-chrome")


def find_browser():
    for name in BROWSERS:
        path = shutil.which(name)
        if path:
            return path
    return None


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, width=1400, height=1000, timeout=60):
        self.width, self.height, self.timeout = width, height, timeout
        self.loop = asyncio.new_event_loop()
        self.process = None
        self.profile = None
        self.socket = None
        self.next_id = 0
        self.events = []

    # ---- start and stop -----------------------------------------------------

    def __enter__(self):
        try:
            self.loop.run_until_complete(self._start())
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.socket is not None:
            try:
                self.loop.run_until_complete(self.socket.close())
            except Exception:
                pass
            self.socket = None
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)
            self.profile = None
        self.loop.close()

    async def _start(self):
        path = find_browser()
        if not path:
            raise BrowserError("no chromium installed")
        self.profile = tempfile.mkdtemp(prefix="moduletest-browser-")
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + self.profile, "--remote-debugging-port=0",
                 "--allow-file-access-from-files", "--hide-scrollbars",
                 "--window-size=%d,%d" % (self.width, self.height)]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([path] + flags + ["about:blank"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + self.timeout
        while True:
            if os.path.exists(port_file):
                lines = open(port_file).read().split("\n")
                if len(lines) >= 2 and lines[0].isdigit():
                    break
            if self.process.poll() is not None:
                raise BrowserError("chromium ended at its start with status %d" % self.process.returncode)
            if time.monotonic() > deadline:
                raise BrowserError("chromium did not open its DevTools port")
            await asyncio.sleep(0.05)
        port = int(lines[0])
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=self.timeout) as answer:
            targets = json.load(answer)
        page = [t for t in targets if t.get("type") == "page"]
        if not page:
            raise BrowserError("chromium shows no page")
        self.socket = await websockets.connect(page[0]["webSocketDebuggerUrl"], max_size=None)
        await self._call("Page.enable")
        await self._call("Runtime.enable")
        await self._call("Emulation.setDeviceMetricsOverride", width=self.width, height=self.height,
                         deviceScaleFactor=1, mobile=False)

    # ---- the protocol -------------------------------------------------------

    async def _call(self, method, **params):
        self.next_id += 1
        mine = self.next_id
        await self.socket.send(json.dumps({"id": mine, "method": method, "params": params}))
        deadline = time.monotonic() + self.timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("no answer to %s" % method)
            message = json.loads(await asyncio.wait_for(self.socket.recv(), left))
            if message.get("id") == mine:
                if "error" in message:
                    raise BrowserError("%s: %s" % (method, message["error"].get("message")))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    async def _wait_event(self, method):
        deadline = time.monotonic() + self.timeout
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method:
                    del self.events[i]
                    return event
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("no %s" % method)
            message = json.loads(await asyncio.wait_for(self.socket.recv(), left))
            if "method" in message:
                self.events.append(message)

    def call(self, method, **params):
        return self.loop.run_until_complete(self._call(method, **params))

    # ---- what the tests use -------------------------------------------------

    def resize(self, width, height=None):
        self.width, self.height = width, height or self.height
        self.call("Emulation.setDeviceMetricsOverride", width=self.width, height=self.height,
                  deviceScaleFactor=1, mobile=False)

    def open(self, url):
        """Loads url and waits for its load event; the seconds it took."""
        self.events = [e for e in self.events if e["method"] != "Page.loadEventFired"]
        start = time.monotonic()
        self.call("Page.navigate", url=url)
        self.loop.run_until_complete(self._wait_event("Page.loadEventFired"))
        return time.monotonic() - start

    def evaluate(self, expression):
        """The value of a JavaScript expression (a promise is awaited)."""
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise BrowserError("the page's script failed: %s" % text)
        return result.get("result", {}).get("value")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def dom(self):
        return self.evaluate("document.documentElement.outerHTML")
