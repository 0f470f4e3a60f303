"""The signalling messages between a browser and the gateway.

Incoming messages are plain JSON. The gateway's outgoing text has one exact
layout (three-space indents, keys in byte order, " : " separators, upper-case
\\u escapes, a final line feed); `styled_text` renders that layout from the
decoded message so that a received text can be compared byte for byte.
"""

import json

_SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n",
                  "\r": "\\r", "\t": "\\t"}


def offer_message(sdp):
    return json.dumps({"event": "offer", "data": {"type": "offer", "sdp": sdp}})


def candidate_message(sdp_mid, sdp_mline_index, candidate):
    return json.dumps({"event": "candidate",
                       "data": {"sdpMid": sdp_mid, "sdpMLineIndex": sdp_mline_index,
                                "candidate": candidate}})


def _string(text):
    out = []
    for char in text:
        if char in _SHORT_ESCAPES:
            out.append(_SHORT_ESCAPES[char])
        elif ord(char) < 0x20:
            out.append("\\u%04X" % ord(char))
        else:
            out.append(char)
    return '"' + "".join(out) + '"'


def _value(value, indent):
    if isinstance(value, dict):
        return _object(value, indent)
    if isinstance(value, bool) or not isinstance(value, (int, str)):
        raise ValueError("unexpected member value %r" % (value,))
    return str(value) if isinstance(value, int) else _string(value)


def _object(members, indent):
    inner = " " * (indent + 3)
    lines = ["{"]
    keys = sorted(members, key=lambda key: key.encode("utf-8"))
    for position, key in enumerate(keys):
        comma = "," if position + 1 < len(keys) else ""
        lines.append("%s%s : %s%s" % (inner, _string(key), _value(members[key], indent + 3), comma))
    lines.append(" " * indent + "}")
    return "\n".join(lines)


def styled_text(message):
    """The gateway's exact text for a decoded message."""
    return _object(message, 0) + "\n"


def check_outgoing(text, event, data_keys):
    """Decodes one gateway message and checks its exact text; returns "data".

    Raises AssertionError naming the first difference.
    """
    try:
        message = json.loads(text)
    except ValueError as error:
        raise AssertionError("gateway sent text that is not JSON (%s): %r" % (error, text))
    if message.get("event") != event or sorted(message.get("data", {})) != sorted(data_keys) \
            or sorted(message) != ["data", "event"]:
        raise AssertionError("unexpected %s message: %r" % (event, text))
    expected = styled_text(message)
    if text != expected:
        for number, (got, want) in enumerate(zip(text.split("\n"), expected.split("\n")), 1):
            if got != want:
                raise AssertionError("%s text differs on line %d:\n got  %r\n want %r"
                                     % (event, number, got[:200], want[:200]))
        raise AssertionError("%s text differs in length: %r" % (event, text[-40:]))
    expected_lines = 2 + 3 + len(data_keys)
    if text.count("\n") != expected_lines:
        raise AssertionError("%s message has %d lines, not %d"
                             % (event, text.count("\n"), expected_lines))
    return message["data"]


def check_answer(text):
    return check_outgoing(text, "answer", ("sdp", "type"))


def check_candidate(text):
    return check_outgoing(text, "candidate", ("candidate", "sdpMLineIndex", "sdpMid"))


def check_call_messages(texts, gateway_ip):
    """Checks everything the gateway sent during one answered call.

    `texts` in arrival order: exactly one answer, first, then one or more
    host candidates on the gateway's address, all on the audio m-line.
    Returns the answer's data.
    """
    events = [json.loads(text).get("event") for text in texts]
    if not events or events[0] != "answer" or events.count("answer") != 1:
        raise AssertionError("expected one answer before any candidate, got %r" % events)
    answer = check_answer(texts[0])
    if answer["type"] != "answer" or "a=msid:stream audio" not in answer["sdp"]:
        raise AssertionError("answer lacks the gateway's stream/track ids: %r" % answer)
    candidates = [check_candidate(text) for text in texts[1:]]
    if not candidates:
        raise AssertionError("the gateway sent no candidate")
    for candidate in candidates:
        line = candidate["candidate"]
        if " typ host" not in line or (" %s " % gateway_ip) not in line \
                or candidate["sdpMLineIndex"] != 0:
            raise AssertionError("not a host candidate on %s: %r" % (gateway_ip, candidate))
    return answer
