"""A call from the webrtcbin caller (webrtcbin_peer.py) to the gateway of a
CallSetup: the program runs in the gateway namespace, and its reports are
collected as they come."""

import json
import os
import subprocess
import sys
import threading
import time

import numpy

import child_process

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "webrtcbin_peer.py")


def available():
    """Whether Debian's python3-gst-1.0 and webrtcbin's plugins are there."""
    probe = subprocess.run(
        [sys.executable, "-c", "import gi; gi.require_version('Gst', '1.0'); "
         "gi.require_version('GstWebRTC', '1.0'); from gi.repository import Gst; Gst.init(None); "
         "missing = [name for name in ('webrtcbin', 'nicesrc', 'opusenc', 'rtpopuspay', "
         "'dtlssrtpenc', 'audiotestsrc') if Gst.ElementFactory.find(name) is None]; "
         "raise SystemExit(1 if missing else 0)"], capture_output=True, text=True)
    return probe.returncode == 0


class WebrtcbinCall:
    def __init__(self, setup, tone_hz, tone_peak_dbfs):
        self.setup = setup
        self.record_path = os.path.join(setup.workdir, "webrtcbin-received.s16")
        self.log_path = os.path.join(setup.workdir, "webrtcbin.log")
        self.command = [sys.executable, PEER, "--ws", setup.ws_url, "--ca", setup.ca_cert,
                        "--tone", str(tone_hz), "--level", str(tone_peak_dbfs), "--record", self.record_path]
        self.reports = []
        self.lock = threading.Lock()
        self.process = None

    def __enter__(self):
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            self.command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self._log,
            text=True, preexec_fn=self.setup.namespaces.join_in_child(
                self.setup.namespaces.gateway_ns))
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        return self

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.reports.append(dict(json.loads(line), received=time.time()))

    def __exit__(self, kind, *_):
        self.stop()
        if kind is not None:
            print("--- webrtcbin caller ---\n%s" % self.log_tail())
        return False

    def stop(self):
        child_process.terminate(self.process)
        self._reader.join(timeout=2)
        self.process.stdout.close()
        self._log.close()

    def wait_for(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            with self.lock:
                for item in self.reports:
                    if predicate(item):
                        return item
            if time.monotonic() > deadline:
                raise AssertionError("the webrtcbin caller did not report %s within %.0f s: %r"
                                     % (what, timeout, self.reports[-5:]))
            time.sleep(0.02)

    def of_event(self, event):
        with self.lock:
            return [item for item in self.reports if item["event"] == event]

    def received_audio(self):
        """What it has received and decoded so far (int16 samples, 48 kHz)."""
        return numpy.fromfile(self.record_path, dtype="<i2")

    def log_tail(self, lines=30):
        with open(self.log_path, "rb") as stream:
            return "\n".join(stream.read().decode("utf-8", "replace").splitlines()[-lines:])
