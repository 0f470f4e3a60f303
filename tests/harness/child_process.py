"""Ending a program that a test or benchmark started."""

import subprocess


def terminate(process, grace_s=10):
    """SIGTERM, as a user or a supervisor would stop it; SIGKILL when it has
    not ended within `grace_s`. Does nothing to a process that has ended."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
