"""The project's one version number, as the top-level CMakeLists.txt sets it
(`project(peergate VERSION x.y.z ...)`), for tests of what the programs and
the package say about themselves."""

import os
import re

_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def project_version():
    with open(os.path.join(_ROOT, "CMakeLists.txt"), encoding="utf-8") as lists:
        match = re.search(r"^project\(peergate VERSION ([0-9.]+)\b", lists.read(), re.MULTILINE)
    if match is None:
        raise ValueError("CMakeLists.txt sets no project(peergate VERSION ...)")
    return match.group(1)
