"""Debian's Janus for the comparison benchmark: one process in the gateway
namespace of a NamespacePair, configured from a temporary directory (only
the HTTP transport on the namespace's address, only the AudioBridge and
EchoTest plugins, ICE on the veth link alone), and a small client of its
HTTP API with one long poll per session.
"""

import glob
import http.client
import itertools
import json
import os
import queue
import subprocess
import threading
import time
import urllib.request

import child_process

JANUS = "/usr/bin/janus"
HTTP_PORT = 8088
PLUGINS = ("libjanus_audiobridge.so", "libjanus_echotest.so")
TRANSPORTS = ("libjanus_http.so",)


def _library_folder(kind):
    found = glob.glob("/usr/lib/*/janus/%s" % kind)
    if not found:
        raise RuntimeError("no Janus %s folder (scripts/install-deps.sh --bench)"
                           % kind)
    return found[0]


def _others(kind, wanted):
    """The libraries of a folder that Janus is to leave out, as its config lists them."""
    names = sorted(os.path.basename(path) for path in glob.glob(_library_folder(kind) + "/*.so"))
    return ",".join(name for name in names if name not in wanted)


def _write_configs(folder, address):
    """Janus's own files for this run; nothing outside `folder` changes."""
    files = {
        "janus.jcfg": """
general: {
  configs_folder = "%(folder)s"
  plugins_folder = "%(plugins)s"
  transports_folder = "%(transports)s"
  events_folder = "%(events)s"
  loggers_folder = "%(loggers)s"
  debug_level = 4
  session_timeout = 0
}
media: {
  ipv6 = false
  rtp_port_range = "20000-29999"
}
nat: {
  nice_debug = false
  ice_enforce_list = "veth0"
  ignore_mdns = true
}
plugins: { disable = "%(other_plugins)s" }
transports: { disable = "%(other_transports)s" }
events: { broadcast = false }
loggers: { disable = "%(other_loggers)s" }
""",
        "janus.transport.http.jcfg": """
general: {
  json = "plain"
  base_path = "/janus"
  http = true
  port = %(port)d
  ip = "%(address)s"
  https = false
}
admin: { admin_http = false }
""",
        "janus.plugin.audiobridge.jcfg": """
general: {
  rtp_port_range = "30000-39999"
  local_ip = "%(address)s"
  events = false
}
""",
        "janus.plugin.echotest.jcfg": "general: { events = false }\n",
    }
    values = {"folder": folder, "address": address, "port": HTTP_PORT,
              "plugins": _library_folder("plugins"), "transports": _library_folder("transports"),
              "events": _library_folder("events"), "loggers": _library_folder("loggers"),
              "other_plugins": _others("plugins", PLUGINS),
              "other_transports": _others("transports", TRANSPORTS),
              "other_loggers": _others("loggers", ())}
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as config:
            config.write(text % values)


class JanusSession:
    """One session of the HTTP API: requests, and the events of its long poll."""

    _transactions = itertools.count(1)

    def __init__(self, base_url):
        self.base_url = base_url
        self.id = self._post(base_url, {"janus": "create"})["data"]["id"]
        self.events = queue.Queue()
        self._held = []
        self._polling = True
        self._poller = threading.Thread(target=self._poll, daemon=True)
        self._poller.start()

    def _post(self, url, request):
        request = dict(request, transaction="t%d" % next(self._transactions))
        with urllib.request.urlopen(urllib.request.Request(
                url, data=json.dumps(request).encode(),
                headers={"Content-Type": "application/json"}), timeout=10) as reply:
            answer = json.loads(reply.read())
        if answer.get("janus") == "error":
            raise RuntimeError("Janus refused %r: %r" % (request, answer))
        return answer

    def _poll(self):
        while self._polling:
            try:
                with urllib.request.urlopen("%s/%d?maxev=10" % (self.base_url, self.id),
                                            timeout=40) as reply:
                    answer = json.loads(reply.read())
            except (OSError, http.client.HTTPException, ValueError):
                # A poll cut short (the session or the server going away).
                if self._polling:
                    time.sleep(0.1)
                continue
            for event in answer if isinstance(answer, list) else [answer]:
                self.events.put(event)

    def attach(self, plugin):
        """A handle on `plugin` ("janus.plugin.audiobridge"); returns its id."""
        return self._post("%s/%d" % (self.base_url, self.id),
                          {"janus": "attach", "plugin": plugin})["data"]["id"]

    def message(self, handle, body, jsep=None):
        """Sends a plugin request; returns the plugin's data when it answers
        at once, else None (its event follows: wait_event)."""
        request = {"janus": "message", "body": body}
        if jsep is not None:
            request["jsep"] = jsep
        answer = self._post("%s/%d/%d" % (self.base_url, self.id, handle), request)
        plugin_data = answer.get("plugindata", {}).get("data")
        if plugin_data is not None and plugin_data.get("error"):
            raise RuntimeError("plugin refused %r: %r" % (body, plugin_data))
        return plugin_data

    def wait_event(self, handle, predicate, timeout=20):
        """The first event of `handle` that satisfies `predicate`."""
        deadline = time.monotonic() + timeout
        while True:
            for event in self._held:
                if event.get("sender") == handle and predicate(event):
                    self._held.remove(event)
                    return event
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no such event from handle %d within %.0f s; held: %r"
                                     % (handle, timeout, self._held[-5:]))
            try:
                self._held.append(self.events.get(timeout=left))
            except queue.Empty:
                pass

    def close(self):
        self._polling = False
        try:
            self._post("%s/%d" % (self.base_url, self.id), {"janus": "destroy"})
        except (OSError, RuntimeError):
            pass


class JanusServer:
    """`janus` in `namespaces.gateway_ns`, listening on its address."""

    def __init__(self, namespaces, workdir):
        self.namespaces = namespaces
        self.folder = os.path.join(workdir, "janus")
        os.makedirs(self.folder, exist_ok=True)
        self.log_path = os.path.join(self.folder, "janus.log")
        self.base_url = "http://%s:%d/janus" % (namespaces.gateway_ip, HTTP_PORT)
        self.process = None

    def __enter__(self):
        if not os.access(JANUS, os.X_OK):
            raise RuntimeError("%s not found (scripts/install-deps.sh --bench)" % JANUS)
        _write_configs(self.folder, self.namespaces.gateway_ip)
        self.process = subprocess.Popen(
            [JANUS, "-F", self.folder, "-C", os.path.join(self.folder, "janus.jcfg"),
             "-N", "-o", "-L", self.log_path],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=self.namespaces.join_in_child(self.namespaces.gateway_ns))
        deadline = time.monotonic() + 15
        while True:
            try:
                with urllib.request.urlopen(self.base_url + "/info", timeout=1) as reply:
                    if json.loads(reply.read()).get("janus") == "server_info":
                        return self
            except OSError:
                pass
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("janus did not come up; log tail:\n%s" % self.log_tail())
            time.sleep(0.1)

    def __exit__(self, *exc):
        self.stop()
        return False

    def stop(self):
        child_process.terminate(self.process)

    def log_tail(self, lines=30):
        try:
            with open(self.log_path, "rb") as log:
                return "\n".join(log.read().decode("utf-8", "replace").splitlines()[-lines:])
        except FileNotFoundError:
            return "(no log)"
