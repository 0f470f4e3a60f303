"""What every headless browser of the tests shares: a profile of its own in
the test's directory, one process group inside a namespace of the pair, its
output in a log file, and nothing of it left when it stops."""

import os
import shutil
import subprocess

import child_process


class HeadlessBrowser:
    """A browser named `name` inside `ns` (the gateway namespace when none
    is given); a subclass says how to start it (`command`, `environment`)."""

    def __init__(self, namespaces, workdir, name, ns=None):
        self.namespaces = namespaces
        self.ns = ns or namespaces.gateway_ns
        self.workdir = workdir
        self.profile = os.path.join(workdir, name + "-profile")
        self.log_path = os.path.join(workdir, name + ".log")
        self.process = None

    def command(self, url):
        raise NotImplementedError

    def environment(self):
        """The browser's environment; None: the test's own."""
        return None

    def start(self, url):
        command = self.command(url)
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            self.namespaces.exec_prefix(self.ns) + command, env=self.environment(),
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            start_new_session=True)
        return self

    def stop(self):
        # The whole process group: a browser's helpers must not outlive it.
        child_process.terminate_group(self.process)
        if self.process is not None:
            self._log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def log_tail(self, lines=30):
        with open(self.log_path, "rb") as stream:
            return "\n".join(stream.read().decode("utf-8", "replace").splitlines()[-lines:])
