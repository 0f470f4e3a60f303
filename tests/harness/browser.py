"""Headless Chromium driving a test page, and the little server behind it.

The page server runs in this process, inside the gateway namespace, on
127.0.0.1: it serves the page's files, hands out commands (GET /command) and
collects what the page reports (POST /result). Chromium runs in the same
namespace with a fresh profile, a fake microphone that plays a WAV file, and
the switches that keep it off every network but the test's.
"""

import http.server
import json
import os
import queue
import threading
import time
import urllib.parse

import numpy

from audio_files import tone, write_wav
from device_link import SAMPLE_RATE_HZ
from firefox import Firefox
from headless_browser import HeadlessBrowser

CHROMIUM = "/usr/bin/chromium"


def write_tone(path, frequency, seconds=10.0, amplitude=0.4, bursts=False):
    """A mono 16-bit WAV of a sine of `amplitude` (of full scale); with
    `bursts`, 100 ms of tone per second and silence in between (a marker
    whose onsets can be timed)."""
    pcm = tone(frequency, seconds, amplitude * 32767)
    if bursts:
        pcm[(numpy.arange(pcm.size) % SAMPLE_RATE_HZ) >= SAMPLE_RATE_HZ // 10] = 0
    return write_wav(path, pcm)


class PageServer:
    """Serves `root` and exchanges commands and results with the page."""

    def __init__(self, root):
        self.root = root
        self.lock = threading.Lock()
        self.history = []
        self.commands = queue.Queue()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _reply(self, status, body, kind):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                if path == "/command":
                    try:
                        command = server.commands.get_nowait()
                    except queue.Empty:
                        command = {}
                    return self._reply(200, json.dumps(command).encode(), "application/json")
                name = os.path.basename(path)
                file_path = os.path.join(server.root, name)
                if not name or not os.path.isfile(file_path):
                    return self._reply(404, b"not found", "text/plain")
                kind = "text/html" if name.endswith(".html") else "text/javascript"
                with open(file_path, "rb") as stream:
                    return self._reply(200, stream.read(), kind)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                try:
                    result = json.loads(self.rfile.read(length))
                except ValueError:
                    result = {"kind": "error", "text": "page sent bad JSON"}
                result["received"] = time.time()
                with server.lock:
                    server.history.append(result)
                self._reply(204, b"", "text/plain")

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def wait_for(self, predicate, timeout, what, since=0.0):
        """The first result reported at or after `since` (page clock, ms since
        the epoch) that satisfies `predicate`, waiting up to `timeout` s."""
        deadline = time.monotonic() + timeout
        while True:
            with self.lock:
                for result in self.history:
                    if result.get("at", 0) >= since and predicate(result):
                        return result
            if time.monotonic() > deadline:
                errors = self.of_kind("error")
                raise AssertionError("page did not report %s within %.0f s; errors: %r"
                                     % (what, timeout, errors))
            time.sleep(0.02)

    def of_kind(self, kind):
        with self.lock:
            return [result for result in self.history if result.get("kind") == kind]


class Chromium(HeadlessBrowser):
    """One headless Chromium process inside `ns` (the gateway namespace when
    none is given) that opens `url`."""

    def __init__(self, namespaces, workdir, fake_audio_wav, ns=None):
        super().__init__(namespaces, workdir, "chromium", ns)
        self.fake_audio_wav = fake_audio_wav

    def switches(self):
        switches = [
            "--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-extensions",
            "--disable-default-apps", "--metrics-recording-only", "--mute-audio",
            "--user-data-dir=" + self.profile,
            "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
            "--use-file-for-fake-audio-capture=" + self.fake_audio_wav,
            "--autoplay-policy=no-user-gesture-required",
            "--ignore-certificate-errors",
            # The page on 127.0.0.1 opens wss:// and ICE to 198.18.x.x: keep
            # the local-network-access checks from asking for a permission
            # that nobody can grant in a headless run.
            "--disable-features=LocalNetworkAccessChecks,LocalNetworkAccessChecksWebRTC,"
            "LocalNetworkAccessChecksWebSockets,LocalNetworkAccessChecksWebTransport,"
            "MediaRouter,OptimizationHints,Translate",
        ]
        if os.geteuid() == 0:
            switches.append("--no-sandbox")
        return switches

    def command(self, url):
        return [CHROMIUM, *self.switches(), url]


class BrowserCall:
    """A headless browser on the test page that calls the gateway of `setup`
    (a CallSetup). Chromium's fake microphone plays a tone (or the WAV file
    `microphone_wav`); with `browser="firefox"`, Firefox's fake microphone
    plays its own. The browser and its page server run in namespace `ns`,
    the gateway's when none is given. Query items are passed on; `ws` is the
    setup's websocket URL unless one is given."""

    PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e", "page")

    def __init__(self, setup, tone_hz=440.0, bursts=False, microphone_wav=None,
                 browser="chromium", ns=None, **query):
        self.setup = setup
        self.query = dict({"ws": setup.ws_url}, **query)
        with setup.namespaces.entered(ns or setup.namespaces.gateway_ns):
            self.page = PageServer(self.PAGE_DIR)
        if browser == "firefox":
            self.browser = Firefox(setup.namespaces, setup.workdir, setup.ca_cert, ns=ns)
        else:
            self.wav = microphone_wav or write_tone(os.path.join(setup.workdir, "microphone.wav"),
                                                    tone_hz, bursts=bursts)
            self.browser = Chromium(setup.namespaces, setup.workdir, self.wav, ns=ns)

    def __enter__(self):
        self.page.start()
        query = urllib.parse.urlencode(self.query)
        self.browser.start("http://127.0.0.1:%d/call.html?%s" % (self.page.port, query))
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None:
            errors = self.page.of_kind("error")
            if errors:
                print("--- page errors ---\n%r" % errors)
        self.browser.stop()
        self.page.stop()
        return False

    def wait_ice(self, state, timeout):
        return self.page.wait_for(lambda r: r.get("kind") == "ice" and r.get("state") == state,
                                  timeout, "ICE %s" % state)

    def messages(self):
        """The gateway's messages in the order the page received them."""
        return [result["text"] for result in
                sorted(self.page.of_kind("message"), key=lambda result: result["seq"])]

    def hang_up(self):
        self.page.commands.put({"op": "close"})
        self.page.wait_for(lambda r: r.get("kind") == "closed", 5, "hang-up")
