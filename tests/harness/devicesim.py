"""The device simulator program (tools/devicesim) as the call's IP device.

It runs in the device namespace on the device address and the call's audio
port, as a real device would, with whatever options the test gives it (a
tone, a WAV file, a bad link). DEVICESIM_BINARY names the program; the ctest
registration passes it.
"""

import os
import subprocess

import child_process


def devicesim_binary():
    binary = os.environ.get("DEVICESIM_BINARY", "")
    if not os.access(binary, os.X_OK):
        raise RuntimeError("DEVICESIM_BINARY is not set to the devicesim program")
    return binary


class DevicesimProcess:
    """One devicesim sending to the gateway of `namespaces` : `audio_port`;
    with `record`, it writes what it hears to `recording` (a WAV, whole once
    it has stopped)."""

    def __init__(self, namespaces, audio_port, workdir, *args, record=False):
        self.recording = os.path.join(workdir, "device-heard.wav") if record else None
        self.command = namespaces.exec_prefix(namespaces.device_ns) + [
            devicesim_binary(), "--gateway", "%s:%d" % (namespaces.gateway_ip, audio_port),
            "--bind", namespaces.device_ip, "--port", str(audio_port), *args]
        if record:
            self.command += ["--record", self.recording]
        self.log_path = os.path.join(workdir, "devicesim.log")
        self.process = None

    def __enter__(self):
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL,
                                        stdout=self._log, stderr=self._log)
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def stop(self):
        """Stops it (SIGTERM, as a user would) and returns its output."""
        child_process.terminate(self.process)
        self._log.close()
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")
