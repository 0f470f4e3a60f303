"""Ending a program that a test or benchmark started."""

import os
import signal
import subprocess


def terminate(process, grace_s=10):
    """SIGTERM, as a user or a supervisor would stop it; SIGKILL when it has
    not ended within `grace_s`. Does nothing to a process that has ended.
    False when it had to be killed."""
    if process is None or process.poll() is not None:
        return True
    process.terminate()
    try:
        process.wait(grace_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return False
    return True


def terminate_group(process, grace_s=5):
    """The same for a program started in a session of its own
    (start_new_session) and every process of its group, as a browser's
    helpers must not outlive it."""
    if process is None or process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(grace_s)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
