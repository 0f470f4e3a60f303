"""Offers and candidates that a broken or hostile page can send on its own
session during a call, made from the caller's own offer (CR LF lines) so
that everything else in them is what the call already runs on.
"""

import secrets


def _sections(sdp):
    """The session part and each m-section, as lists of lines."""
    lines = [line for line in sdp.split("\r\n") if line]
    session, sections = [], []
    for line in lines:
        if line.startswith("m="):
            sections.append([line])
        elif sections:
            sections[-1].append(line)
        else:
            session.append(line)
    return session, sections


def _joined(session, sections):
    return "\r\n".join(session + [line for section in sections for line in section]) + "\r\n"


def _attribute(sdp, name):
    for line in sdp.split("\r\n"):
        if line.startswith("a=%s:" % name):
            return line[len("a=%s:" % name):]
    raise ValueError("no a=%s in the offer" % name)


def ice_credentials(sdp):
    """(ufrag, password) of the first m-section (or the session)."""
    return _attribute(sdp, "ice-ufrag"), _attribute(sdp, "ice-pwd")


def restart_ice(sdp):
    """What an ICE restart sends: new credentials, all else the same."""
    ufrag, password = ice_credentials(sdp)
    return (sdp.replace("a=ice-ufrag:" + ufrag, "a=ice-ufrag:" + secrets.token_hex(4))
            .replace("a=ice-pwd:" + password, "a=ice-pwd:" + secrets.token_hex(12)))


def audio_as_video(sdp):
    """The audio m-line turned into a VP8 video one, with the same mid, ICE
    credentials and fingerprint."""
    session, sections = _sections(sdp)
    audio = sections[0]
    port = audio[0].split()[1]
    kept = [line for line in audio[1:]
            if not line.startswith(("a=rtpmap:", "a=fmtp:", "a=rtcp-fb:", "a=extmap:",
                                    "a=ssrc:"))]
    sections[0] = ["m=video %s UDP/TLS/RTP/SAVPF 96" % port] + kept + [
        "a=rtpmap:96 VP8/90000"]
    return _joined(session, sections)


def data_channel_only(sdp):
    """One data channel section in place of the audio, with the same mid,
    ICE credentials and fingerprint."""
    session, sections = _sections(sdp)
    audio = sections[0]
    port = audio[0].split()[1]
    kept = [line for line in audio[1:]
            if line.startswith(("c=", "a=mid:", "a=ice-", "a=fingerprint:", "a=setup:",
                                "a=candidate:", "a=end-of-candidates"))]
    sections = [["m=application %s UDP/DTLS/SCTP webrtc-datachannel" % port] + kept
                + ["a=sctp-port:5000"]]
    return _joined(session, sections)


def unbundled_video(sdp):
    """A video m-line added outside the BUNDLE group, with ICE credentials
    of its own: a second transport."""
    session, sections = _sections(sdp)
    audio = sections[0]
    port = audio[0].split()[1]
    kept = [line for line in audio[1:]
            if line.startswith(("c=", "a=fingerprint:", "a=setup:", "a=rtcp-mux"))]
    video = (["m=video %s UDP/TLS/RTP/SAVPF 96" % port] + kept
             + ["a=ice-ufrag:" + secrets.token_hex(4), "a=ice-pwd:" + secrets.token_hex(12),
                "a=mid:unbundled", "a=sendrecv", "a=rtpmap:96 VP8/90000"])
    return _joined(session, sections + [video])


def pcmu_only(sdp):
    """The audio m-line with PCMU alone, the other codecs' lines left out."""
    session, sections = _sections(sdp)
    audio = sections[0]
    words = audio[0].split()
    others = [payload for payload in words[3:] if payload != "0"]
    sections[0] = [" ".join(words[:3] + ["0"])] + [
        line for line in audio[1:]
        if not any(line.startswith("a=%s:%s " % (kind, payload)) or
                   line == "a=%s:%s" % (kind, payload)
                   for kind in ("rtpmap", "fmtp", "rtcp-fb") for payload in others)]
    return _joined(session, sections)


def on_hold(sdp):
    """The offer with every m-line's direction inactive: a call put on hold."""
    return "".join(("a=inactive" if line in ("a=sendrecv", "a=sendonly", "a=recvonly") else line)
                   + "\r\n" for line in sdp.split("\r\n") if line)


def without_rtcp_mux(sdp):
    """The offer without a=rtcp-mux: it keeps what the call runs on, but the
    media library (which requires RTCP multiplexing) cannot answer it."""
    return "".join(line + "\r\n" for line in sdp.split("\r\n")
                   if line and line != "a=rtcp-mux")


def candidate_lines(count, address, first_port=20000):
    """`count` distinct host candidates on `address` (no "a=" head), one
    port each: what the media library would check one by one."""
    return ["candidate:%d 1 udp 2122260223 %s %d typ host"
            % (number, address, first_port + number % 40000)
            for number in range(count)]


def with_candidates(sdp, count, address):
    """The offer with `count` more candidates in its first m-section."""
    session, sections = _sections(sdp)
    sections[0] += ["a=" + line for line in candidate_lines(count, address)]
    return _joined(session, sections)
