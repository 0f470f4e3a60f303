"""The log texts of the gateway and of the audio bridge, read from the
tables that their C++ code writes them from (gateway/logging/log_lines.h and
audio_bridge/log_lines.h), so that a test looks for the text the program
writes instead of a copy of it:

    from log_lines import GATEWAY, gateway_texts
    self.assertIn(GATEWAY.kUpdateCallInfoFailed, gateway_texts(log))

Each text is an attribute named as its constant. A table whose file is not
there has no texts: asking one of it for a text fails with its path.
"""

import os
import re

SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                            "..", ".."))

# `inline constexpr char kName[] = "text";`, the text possibly split into
# adjacent literals and the entry over several lines by a formatter.
_ENTRY = re.compile(r'inline\s+constexpr\s+char\s+(k\w+)\s*\[\]\s*=\s*'
                    r'((?:"(?:[^"\\\n]|\\.)*"\s*)+);')
_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
_DECLARATION = re.compile(r"\bconstexpr\s+char\b")
_ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'"}

# A line of the gateway's log: "error call 42 (file.cc:123): text".
_POSITION = re.compile(r"^(?:verbose|info|warning|error) call \d+ \(([\w.+-]+):\d+\): (.*)$")


def _unescape(literal, path):
    def one(match):
        if match.group(1) not in _ESCAPES:
            raise ValueError("%s: escape \\%s is not read here" % (path, match.group(1)))
        return _ESCAPES[match.group(1)]
    return re.sub(r"\\(.)", one, literal)


class LogLines:
    """The texts of one table."""

    def __init__(self, path):
        self._path = path
        self._texts = {}
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as source:
            text = source.read()
        for entry in _ENTRY.finditer(text):
            self._texts[entry.group(1)] = "".join(
                _unescape(literal, path) for literal in _LITERAL.findall(entry.group(2)))
        # An entry that the pattern misses would otherwise only show up as a
        # missing name in some test far away.
        declared = len(_DECLARATION.findall(text))
        if declared != len(self._texts):
            raise ValueError('%s: read %d of its %d texts; keep each as '
                             '`inline constexpr char kName[] = "text";`'
                             % (path, len(self._texts), declared))

    def __getattr__(self, name):
        texts = self.__dict__.get("_texts", {})
        if name not in texts:
            raise AttributeError("%s has no text %s" % (self.__dict__.get("_path"), name))
        return texts[name]


GATEWAY = LogLines(os.path.join(SOURCE_ROOT, "gateway", "logging", "log_lines.h"))
BRIDGE = LogLines(os.path.join(SOURCE_ROOT, "audio_bridge", "log_lines.h"))


def _gateway_sources():
    """The file names of the gateway's sources, in every one of its folders
    (a log line names its source file without the folder)."""
    return {name for _, _, names in os.walk(os.path.join(SOURCE_ROOT, "gateway"))
            for name in names if name.endswith(".cc") and not name.endswith("_test.cc")}


def gateway_texts(log):
    """The texts of the lines in `log` (a peergate's standard error) that the
    gateway's own code wrote, without their source positions; the media
    library's and the bridge's lines are left out."""
    sources = _gateway_sources()
    texts = []
    for line in log.splitlines():
        match = _POSITION.match(line)
        if match and match.group(1) in sources:
            texts.append(match.group(2))
    return texts
