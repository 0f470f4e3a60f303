"""A PulseAudio server of the test's own, with one null sink.

A headless browser plays the call's audio somewhere: without a sound output
that runs in real time its AudioContext stays suspended (Firefox), or it
renders as fast as it can and sends audio too fast. A null sink consumes
what is played on the sound card's clock and throws it away. The server
listens on a socket in the test's directory only, takes no other module and
ends with the test.
"""

import os
import subprocess
import time

import child_process

PULSEAUDIO = "/usr/bin/pulseaudio"
PACTL = "/usr/bin/pactl"


def available():
    return os.access(PULSEAUDIO, os.X_OK) and os.access(PACTL, os.X_OK)


class PulseAudioServer:
    """Use as a context manager; `env` points a client at the server."""

    def __init__(self, workdir):
        self.home = os.path.join(workdir, "pulse")
        self.socket = os.path.join(self.home, "native")
        self.log_path = os.path.join(workdir, "pulseaudio.log")
        self.env = {"PULSE_SERVER": "unix:" + self.socket, "PULSE_COOKIE": os.devnull}
        self.process = None

    def __enter__(self):
        os.makedirs(self.home, mode=0o700, exist_ok=True)
        self._log = open(self.log_path, "wb")
        own = {"HOME": self.home, "XDG_RUNTIME_DIR": self.home, "XDG_CONFIG_HOME": self.home,
               "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.process = subprocess.Popen(
            [PULSEAUDIO, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--system=no", "--log-target=stderr",
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket,
             "--load=module-null-sink sink_name=call_output rate=48000",
             "--load=module-always-sink"],
            env=own, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            start_new_session=True)
        deadline = time.monotonic() + 10
        while True:
            probe = subprocess.run([PACTL, "info"], env=dict(own, **self.env),
                                   capture_output=True, text=True)
            if probe.returncode == 0:
                return self
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.__exit__(None, None, None)
                raise AssertionError("PulseAudio did not start:\n" + self.log_tail())
            time.sleep(0.05)

    def __exit__(self, *exc):
        child_process.terminate(self.process, grace_s=5)
        self._log.close()
        return False

    def log_tail(self, lines=20):
        with open(self.log_path, "rb") as stream:
            return "\n".join(stream.read().decode("utf-8", "replace").splitlines()[-lines:])
