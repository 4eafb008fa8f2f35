"""Real peers of the server tests, each on free loopback ports and stopped
also when a test fails (every one is started through `running`, a context
manager that stops it on the way out whatever happened):

  probe(...)        the listener and the FastCGI responder in a process of
                    their own (server_probe), its events read line by line;
  nginx(...)        Debian's nginx with a configuration made for the test: a
                    static page, /ws proxied to the listener with the upgrade
                    headers, /app passed to the FastCGI responder;
  chromium(...)     headless Chromium loading a page;
  certificate(...)  a self-signed certificate for localhost (openssl).
"""
import contextlib
import hashlib
import os
import queue
import select
import shutil
import signal
import socket
import subprocess
import threading
import time


def free_port(host="127.0.0.1"):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def sha1(data):
    if isinstance(data, str):
        data = data.encode()
    return hashlib.sha1(data).hexdigest()


def stop(process, grace=3.0):
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class LineReader:
    """The lines a process writes on standard output, read on a thread of
    their own so that a test can wait for one with a time limit."""

    def __init__(self, stream):
        self.lines = []
        self._queue = queue.Queue()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for raw in stream:
            self._queue.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self._queue.put(None)

    def _take(self, timeout):
        line = self._queue.get(timeout=timeout)
        if line is None:
            self._queue.put(None)
            raise EOFError("the process ended")
        self.lines.append(line)
        return line

    def until(self, test, timeout=10.0, what="a line"):
        """Reads lines until one passes `test`; returns it."""
        deadline = time.monotonic() + timeout
        for line in self.lines:
            if test(line):
                return line
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %s within %g s; the last lines: %s" % (what, timeout, self.lines[-8:]))
            try:
                line = self._take(left)
            except queue.Empty:
                continue
            except EOFError:
                raise AssertionError("the process ended before %s; its lines: %s" % (what, self.lines[-8:]))
            if test(line):
                return line

    def count(self, prefix, n, timeout=20.0):
        """Waits until `n` lines start with `prefix`; returns them."""
        self.until(lambda _: sum(1 for l in self.lines if l.startswith(prefix)) >= n, timeout,
                   "%d lines of %r" % (n, prefix))
        return [l for l in self.lines if l.startswith(prefix)]

    def settle(self, seconds=0.2):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            try:
                self._take(left)
            except (queue.Empty, EOFError):
                return


@contextlib.contextmanager
def running(argv, work, name, **popen):
    """Starts a process with its standard error in WORK/NAME.stderr and stops it on the way out."""
    err = open(os.path.join(work, name + ".stderr"), "wb")
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=err, **popen)
    try:
        yield process
    finally:
        stop(process)
        err.close()


class Probe:
    def __init__(self, process, work):
        self.process = process
        self.work = work
        self.out = LineReader(process.stdout)
        self.ws = self.out.until(lambda l: l.startswith("listening ws "), 10, "the listening line").split()[2]
        self.fcgi = None

    def port(self):
        return int(self.ws.rsplit(":", 1)[1])

    def stderr(self):
        with open(os.path.join(self.work, "probe.stderr"), encoding="utf-8", errors="replace") as f:
            return f.read()


@contextlib.contextmanager
def probe(program, work, *options):
    with running([program] + list(options), work, "probe") as process:
        p = Probe(process, work)
        if "--fcgi" in options:
            p.fcgi = p.out.until(lambda l: l.startswith("listening fcgi "), 10, "the FastCGI line").split()[2]
        yield p


NGINX_CONF = """
daemon off;
master_process off;
worker_processes 1;
pid {work}/nginx.pid;
events {{ worker_connections 512; }}
http {{
    access_log {work}/access.log;
    client_body_temp_path {work}/temp/body;
    proxy_temp_path {work}/temp/proxy;
    fastcgi_temp_path {work}/temp/fastcgi;
    uwsgi_temp_path {work}/temp/uwsgi;
    scgi_temp_path {work}/temp/scgi;
    types {{ text/html html; application/javascript js; }}
    server {{
        listen 127.0.0.1:{port};
        root {work}/www;
        location /ws {{
            proxy_pass http://{websocket};
            proxy_http_version 1.1;
            proxy_set_header Upgrade $http_upgrade;
            proxy_set_header Connection "upgrade";
            proxy_set_header Host $host;
            proxy_read_timeout 60s;
        }}
        location /app {{
            include /etc/nginx/fastcgi_params;
            fastcgi_pass {fastcgi};
        }}
        location /report {{ return 204; }}
    }}
}}
"""


@contextlib.contextmanager
def nginx(work, websocket, fastcgi, pages):
    """nginx on a free port in front of `websocket` (HOST:PORT) and
    `fastcgi` (unix:PATH or HOST:PORT); `pages` maps file names to contents."""
    binary = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.path.exists(binary):
        raise AssertionError("nginx is not installed (Debian: apt-get install nginx)")
    root = os.path.join(work, "nginx")
    for d in ("www", "temp"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for name, text in pages.items():
        with open(os.path.join(root, "www", name), "w") as f:
            f.write(text)
    port = free_port()
    conf = os.path.join(root, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(work=root, port=port, websocket=websocket, fastcgi=fastcgi))
    argv = [binary, "-p", root, "-e", os.path.join(root, "error.log"), "-c", conf]
    with running(argv, work, "nginx") as process:
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("nginx did not start: " + open(os.path.join(root, "error.log")).read()[-2000:])
                time.sleep(0.05)
        process.port = port
        process.root = root
        yield process


def access_log(server):
    path = os.path.join(server.root, "access.log")
    return open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""


@contextlib.contextmanager
def chromium(work, url):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        raise AssertionError("chromium is not installed")
    profile = os.path.join(work, "chromium-profile")
    shutil.rmtree(profile, ignore_errors=True)
    os.makedirs(profile)
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    with running([browser] + flags + [url], work, "chromium", stdin=subprocess.DEVNULL) as process:
        yield process


def certificate(work):
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, capture_output=True)
    return cert, key
