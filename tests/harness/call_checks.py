"""What a running call must show in its row and process, whoever the peer is.

Blocking functions that raise AssertionError; the aiortc tests run them in a
worker thread so that the peer's event loop keeps going.
"""

import time

REFRESH_MIN_S = 4.9  # the gateway waits 5001 ms by its own clock; the row shows statement times
REFRESH_MAX_S = 5.6
# A peer that closes says so over DTLS and ICE drops at once; only one that
# vanishes waits for the consent time-out (~7.5 s).
CLOSED_PEER_NOTICED_S = 3.0


def check_refreshes(setup, count=2):
    """`count` more 'running' writes, each 5 s after the previous one, each
    advancing webrtcUpdate."""
    updates = [setup.db.call_row()[2]]
    for _ in range(count):
        setup.db.wait_for_write("running", REFRESH_MAX_S + 1.5, len(setup.db.status_writes()))
        updates.append(setup.db.call_row()[2])
        if not setup.gateway.running():
            raise AssertionError("gateway ended during the call:\n" + setup.gateway.log_tail())
    writes = setup.db.status_writes()[-(count + 1):]
    if [status for status, _ in writes] != ["running"] * (count + 1):
        raise AssertionError("expected 'running' refreshes, got %r" % writes)
    for (_, earlier), (_, later) in zip(writes, writes[1:]):
        if not REFRESH_MIN_S < later - earlier < REFRESH_MAX_S:
            raise AssertionError("refresh after %.3f s" % (later - earlier))
    if len(set(updates)) != count + 1:
        raise AssertionError("webrtcUpdate did not advance: %r" % updates)


def end_by_status_idle(setup, expected_status="running"):
    """The call-control system ends the call: exit 0 within ~6 s and the
    gateway's last status stays what it was."""
    setup.db.set_status("idle")
    ended = time.monotonic()
    code = setup.gateway.wait_exit(8)
    took = time.monotonic() - ended
    if code != 0 or took > 6.5:
        raise AssertionError("exit %r after %.1f s" % (code, took))
    if setup.db.call_row()[:2] != ("idle", expected_status):
        raise AssertionError("row after the end: %r" % (setup.db.call_row(),))


def end_by_sigint(setup):
    """SIGINT right after a refresh: exit 0 and not one further write."""
    setup.db.wait_for_write("running", REFRESH_MAX_S + 1.5, len(setup.db.status_writes()))
    writes = setup.db.status_writes()
    setup.gateway.interrupt()
    code = setup.gateway.wait_exit(5)
    if code != 0:
        raise AssertionError("exit %r after SIGINT" % code)
    if setup.db.status_writes() != writes or setup.db.call_row()[1] != "running":
        raise AssertionError("a status was written after SIGINT: %r" % setup.db.status_writes())


def end_by_peer_leaving(setup, within_s):
    """After the peer has gone: 'idle' written and exit 0."""
    gone = time.time()
    idle_at = setup.db.wait_for_write("idle", within_s)
    code = setup.gateway.wait_exit(5)
    if code != 0 or setup.db.status_writes()[-1][0] != "idle":
        raise AssertionError("exit %r, writes %r" % (code, setup.db.status_writes()))
    return idle_at - gone


def check_error_ending(setup):
    """A failed answer: 'ready' then 'error', exit 0."""
    setup.db.wait_for_write("error", 5)
    code = setup.gateway.wait_exit(5)
    statuses = [status for status, _ in setup.db.status_writes()]
    if code != 0 or statuses != ["ready", "error"]:
        raise AssertionError("exit %r, writes %r" % (code, statuses))


def check_video_declined(sdp):
    """The answer keeps the offer's video m-line but takes no video: either
    rejected (port 0) or inactive."""
    sections = sdp.split("\r\nm=")
    video = [section for section in sections if section.startswith("video ")]
    if len(video) != 1:
        raise AssertionError("answer has %d video sections" % len(video))
    if not video[0].startswith("video 0 ") and "\r\na=inactive" not in video[0]:
        raise AssertionError("video not declined in the answer: %r" % video[0][:300])
