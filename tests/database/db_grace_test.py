"""A call and a database that falters: status writes retried while
PEERGATE_DB_GRACE lasts, on the servers of PEERGATE_DB_HOST in turn; the
first failed write ending the call without a grace, as it always has; the
lines each case leaves; a loop that serves the signalling while a statement
hangs.

Each test runs a MariaDB server of its own on a LAN of network namespaces
(tests/harness/database_lan.py), since it restarts the server, cuts it off,
locks its table and makes it read-only. The gateway waits for a browser in
'ready' and refreshes the row every 5 s; each fault is timed to take in the
refresh after it.

    PEERGATE_BINARY=... /usr/bin/python3 db_grace_test.py [unittest args]
"""

import asyncio
import os
import shutil
import ssl
import subprocess
import tempfile
import time
import unittest

import websockets

from call_fleet import CallFleet
from callsetup import peergate_binary
from database_lan import DB_USER, DatabaseLan
from gateway import Gateway, free_port_pair
from lan_mariadb import PORT, server_user_available
from log_lines import GATEWAY, gateway_texts
from packet_drop import drop_packets_to, stop_dropping
import signalling
from tlscert import make_certificate

CALL_ID = 42
GRACE_S = 15
TIMEOUT_S = 5
REFRESH_S = 5.0
# A refresh comes within this of its due time; the process ends within this
# of the write that ends it.
SLACK_S = 1.5
OFFER_SDP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gateway", "offer.sdp")
# Signalling that waits for the database no longer than this has not waited.
LONGEST_PING_S = 0.1


def failed_and_written_again(texts):
    """Whether `texts` are the two lines of a write that failed and was then
    written again."""
    return (len(texts) == 2 and texts[0].startswith(GATEWAY.kStatusWriteFailed)
            and texts[1].startswith(GATEWAY.kStatusWrittenAgain))


class DbGraceTest(unittest.TestCase):

    def setUp(self):
        if not server_user_available():
            self.skipTest("no mysql user: mariadb-server is not installed")
        self.workdir = tempfile.mkdtemp(prefix="peergate-dbgrace-")
        self.bed = DatabaseLan(self.workdir, tag="g", timeout_s=TIMEOUT_S).__enter__()
        self.bed.lan.enter_for_good(self.bed.gateways)
        self.db = self.bed.database()
        self.ws_port, audio_port = free_port_pair()
        self.db.add_call_row(CALL_ID, audio_port, self.ws_port)
        self.cert, self.key = make_certificate(self.workdir, [self.bed.gateways.address])
        self.gateway = None

    def tearDown(self):
        try:
            if self.gateway is not None:
                self.gateway.stop()
        finally:
            self.bed.__exit__()
            shutil.rmtree(self.workdir, ignore_errors=True)

    def start_gateway(self, grace=None, hosts=None):
        env = self.bed.db_env(hosts=hosts)
        if grace is not None:
            env["PEERGATE_DB_GRACE"] = str(grace)
        self.gateway = Gateway(peergate_binary(), self.bed.lan.gateway_host(self.bed.gateways),
                               self.db, self.cert, self.key, self.workdir, log="warning",
                               extra_env=env).start()
        self.db.wait_for_write("ready", 10)
        return self.gateway

    def texts(self):
        return gateway_texts(self.gateway.log())

    def wait_texts(self, since, complete, timeout=2.0):
        """The gateway's lines from line `since` on, once `complete` says
        they are, or after `timeout`."""
        deadline = time.monotonic() + timeout
        while not complete(self.texts()[since:]) and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.texts()[since:]

    def writes(self):
        return self.db.status_writes()

    def next_refresh_due(self):
        """When the refresh after the latest write is due (s since epoch)."""
        return self.writes()[-1][1] + REFRESH_S

    def refresh_due_on_rhythm(self):
        """When the next refresh is due, once two writes in a row have come a
        refresh apart: the loop keeps its rhythm through retries, so a write
        that was retried, or one that the kernel delivered late, is off it."""
        deadline = time.monotonic() + 3 * REFRESH_S
        while time.monotonic() < deadline:
            stamps = [stamp for _, stamp in self.writes()[-2:]]
            if len(stamps) == 2 and abs(stamps[1] - stamps[0] - REFRESH_S) < 0.3:
                return stamps[1] + REFRESH_S
            time.sleep(0.05)
        self.fail("no two writes a refresh apart: %r" % self.writes()[-4:])

    def sleep_until(self, moment):
        time.sleep(max(0.0, moment - time.time()))

    def wait_write_after(self, moment, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            later = [stamp for _, stamp in self.writes() if stamp > moment]
            if later:
                return later[0]
            time.sleep(0.05)
        self.fail("no status write after the fault within %.0f s; writes: %r"
                  % (timeout, self.writes()[-5:]))

    def wait_ended(self, timeout):
        """The time the gateway ended, within `timeout`."""
        self.assertEqual(self.gateway.wait_exit(timeout), 0)
        return time.time()

    # The faults, each over the refresh that is due next: it starts
    # `lead` s before it.

    def restart(self, seconds=3.0):
        self.bed.server.stop()
        time.sleep(seconds)
        self.bed.server.start()
        self.bed.server.wait_ready()

    def drop_packets(self, seconds=6.5):
        # The write then waits for its timeout, and the reconnect after it
        # still for the end of the drop.
        drop_packets_to(self.bed.gateways.namespace, self.bed.server.address)
        time.sleep(seconds)
        stop_dropping(self.bed.gateways.namespace)

    def lock_table(self, seconds=8):
        # The write waits for the lock until its read times out, and the
        # retry until the lock goes.
        self.bed.server.sql("LOCK TABLES IpCall WRITE; DO SLEEP(%d); UNLOCK TABLES;" % seconds,
                            "tovo", timeout=seconds + 30)

    def lock_row(self, seconds=6):
        # With a short lock wait, the write fails with the server's "Lock wait
        # timeout exceeded" (1205), as a deadlock's victim fails with 1213.
        self.bed.server.sql("SET GLOBAL innodb_lock_wait_timeout = 1;")
        try:
            self.bed.server.sql("BEGIN; SELECT id FROM IpCall WHERE id = %d FOR UPDATE; "
                                "DO SLEEP(%d); COMMIT;" % (CALL_ID, seconds), "tovo",
                                timeout=seconds + 30)
        finally:
            self.bed.server.sql("SET GLOBAL innodb_lock_wait_timeout = 50;")

    def read_only(self, seconds=6):
        self.bed.server.sql("SET GLOBAL read_only = 1;")
        time.sleep(seconds)
        self.bed.server.sql("SET GLOBAL read_only = 0;")

    def test_faults_shorter_than_the_grace_keep_the_call(self):
        # The first server of the list refuses every connection, so every
        # retry walks on to the next, and at start-up the gateway says so.
        refusing = "%s:%d" % (self.bed.server.address, PORT + 1)
        working = "%s:%d" % (self.bed.server.address, PORT)
        self.start_gateway(grace=GRACE_S, hosts=refusing + "," + working)
        started = self.texts()
        self.assertEqual(sum(text.startswith(GATEWAY.kServerRefusedAtStart + refusing)
                             for text in started), 1, started)
        faults = [("server restarted for 3 s", self.restart, 1.5),
                  ("packets to the server dropped for 6.5 s", self.drop_packets, 0.5),
                  ("IpCall locked for 8 s", self.lock_table, 1.0),
                  ("the call's row locked for 6 s", self.lock_row, 1.0),
                  ("server read-only for 6 s", self.read_only, 1.0)]
        for name, fault, lead in faults:
            with self.subTest(fault=name):
                before = len(self.texts())
                self.sleep_until(self.refresh_due_on_rhythm() - lead)
                began = time.time()
                fault()
                cleared = time.time()
                # The write that failed in the fault is retried until one
                # gets through, within a refresh of the fault's end.
                self.wait_write_after(cleared, TIMEOUT_S + REFRESH_S + SLACK_S)
                self.assertTrue(self.gateway.running(), self.gateway.log_tail())
                # The row shows the write a moment before the writer logs it.
                texts = self.wait_texts(before, failed_and_written_again)
                self.assertTrue(failed_and_written_again(texts),
                                "%r\nwrites: %r\nfault from %.2f to %.2f"
                                % (texts, self.writes()[-4:], began, cleared))
        self.assertEqual({status for status, _ in self.writes()}, {"ready"})

    def test_a_write_given_up_never_reaches_the_row_after_a_later_one(self):
        # The refresh ('running') is on its way when the server's packets
        # start to be dropped; it times out, the browser goes away during the
        # reconnect, and the retry writes 'idle' once the network is back.
        # What the first connection had not got through (the kernel
        # retransmits it, backing off, for minutes) must not land after
        # that, nor may its session stay on the server.
        fleet = CallFleet(self.bed.lan, self.bed.gateways, self.bed.device, self.db,
                          peergate_binary(), self.workdir, self.bed.db_env,
                          extra_env={"PEERGATE_DB_GRACE": str(GRACE_S)})

        async def scenario():
            try:
                await fleet.start(1)
                call = fleet.calls[0]
                refresh_due = self.db.status_writes(call.call_id)[-1][1] + REFRESH_S
                await asyncio.sleep(max(0.0, refresh_due - 0.3 - time.time()))
                began = time.time()
                drop_packets_to(self.bed.gateways.namespace, self.bed.server.address)
                await asyncio.sleep(6.5)
                await call.caller.close()
                await asyncio.sleep(1.5)
                stop_dropping(self.bed.gateways.namespace)
                # Beyond the old connection's retransmissions at about 13 s
                # and 26 s after the refresh.
                await asyncio.sleep(20)
                return call, began
            finally:
                await fleet.close()

        call, began = asyncio.run(scenario())
        writes = self.db.status_writes(call.call_id)
        self.assertEqual([status for status, stamp in writes if stamp > began], ["idle"], writes)
        self.assertEqual(self.db.call_row(call.call_id)[1], "idle")
        self.assertFalse(call.gateway.running())
        sessions = self.bed.server.sql(
            "SELECT ID, HOST, COMMAND FROM information_schema.PROCESSLIST WHERE USER = '%s';"
            % DB_USER)
        self.assertEqual(sessions, [])

    def test_without_a_grace_the_first_failed_write_ends_the_call(self):
        cases = [
            # Without a grace every failure ends the call, as it always has.
            ("read-only, no grace", None, "SET GLOBAL read_only = 1;",
             "The MariaDB server is running with the --read-only option"),
            # A failure that no retry mends ends it with a grace as well.
            ("grant revoked, grace", GRACE_S,
             "REVOKE UPDATE (webrtcStatus, webrtcUpdate) ON tovo.IpCall FROM 'morva'@'%s';"
             % self.bed.gateways.address, "UPDATE command denied"),
        ]
        for name, grace, statement, error in cases:
            with self.subTest(case=name):
                self.db = self.bed.database()
                self.ws_port, audio_port = free_port_pair()
                self.db.add_call_row(CALL_ID, audio_port, self.ws_port)
                self.start_gateway(grace=grace)
                before = len(self.texts())
                self.bed.server.sql(statement)
                due = self.next_refresh_due()
                ended = self.wait_ended(REFRESH_S + SLACK_S)
                self.assertLess(ended - due, SLACK_S)
                texts = self.texts()[before:]
                self.assertEqual(len(texts), 2, texts)
                self.assertTrue(texts[0].startswith(GATEWAY.kQueryFailed + error), texts[0])
                self.assertIn(GATEWAY.kQueryFailedStatement + "update IpCall set webrtcStatus",
                              texts[0])
                self.assertEqual(texts[1], GATEWAY.kUpdateCallInfoFailed)
                self.bed.server.sql("SET GLOBAL read_only = 0;")
                self.gateway.stop()

    def test_outage_longer_than_the_grace_ends_the_call(self):
        grace = 4
        self.start_gateway(grace=grace)
        before = len(self.texts())
        due = self.next_refresh_due()
        self.bed.server.stop()
        ended = self.wait_ended(REFRESH_S + grace + TIMEOUT_S + SLACK_S)
        # Refused connections fail at once: the call ends when the grace does.
        self.assertGreater(ended - due, grace - SLACK_S)
        self.assertLess(ended - due, grace + SLACK_S)
        texts = self.texts()[before:]
        self.assertEqual(len(texts), 3, texts)
        self.assertTrue(texts[0].startswith(GATEWAY.kStatusWriteFailed), texts)
        self.assertTrue(texts[0].endswith(GATEWAY.kStatusWriteRetrying + str(grace)
                                          + GATEWAY.kStatusWriteRetryingGrace), texts)
        # The last failure in the words the gateway has always used for it.
        self.assertTrue(texts[1].startswith(GATEWAY.kConnectFailed + "Can't connect to server"),
                        texts)
        self.assertEqual(texts[2], GATEWAY.kUpdateCallInfoFailed)

    def test_deleted_row_ends_the_call_with_its_own_line(self):
        self.start_gateway(grace=GRACE_S)
        before = len(self.texts())
        self.db.sql("DELETE FROM IpCall WHERE id = %d;" % CALL_ID)
        due = self.next_refresh_due()
        ended = self.wait_ended(REFRESH_S + SLACK_S)
        self.assertLess(ended - due, SLACK_S)  # not retried
        self.assertEqual(self.texts()[before:],
                         [GATEWAY.kCallRowGone, GATEWAY.kUpdateCallInfoFailed])

    def test_signalling_is_served_while_a_statement_hangs(self):
        self.start_gateway(grace=GRACE_S)
        with open(OFFER_SDP) as source:
            offer = signalling.offer_message(source.read().replace("\n", "\r\n"))
        url = "wss://%s:%d/" % (self.bed.gateways.address, self.ws_port)
        context = ssl.create_default_context(cafile=self.cert)
        context.check_hostname = False

        async def probe():
            async with websockets.connect(url, ssl=context, max_size=None) as ws:
                due = self.next_refresh_due()
                locking = asyncio.ensure_future(asyncio.to_thread(self.lock_table, 9))
                await asyncio.sleep(max(0.0, due + 0.5 - time.time()))
                # The refresh waits on the lock now; the loop must not.
                trips = []
                answered_in = None
                sent_offer = time.monotonic()
                await ws.send(offer)
                while not locking.done():
                    sent = time.monotonic()
                    await asyncio.wait_for(await ws.ping(), 5)
                    trips.append(time.monotonic() - sent)
                    try:
                        while answered_in is None:
                            message = await asyncio.wait_for(ws.recv(), 0.001)
                            if '"answer"' in message:
                                answered_in = time.monotonic() - sent_offer
                    except asyncio.TimeoutError:
                        pass
                    await asyncio.sleep(0.02)
                await locking
                return trips, answered_in

        trips, answered_in = asyncio.run(probe())
        print("while the refresh waited on the lock: %d pings, longest %.1f ms; answer after "
              "%.0f ms" % (len(trips), 1000 * max(trips), 1000 * (answered_in or 0)))
        self.assertGreater(len(trips), 50)
        self.assertLess(max(trips), LONGEST_PING_S)
        # The answer comes through the media library's messages for the main
        # thread: those are dispatched as well.
        self.assertIsNotNone(answered_in)
        self.assertLess(answered_in, 2.0)
        self.assertTrue(self.gateway.running())

    def test_too_many_connections_names_the_connection_limit(self):
        # The server's smallest limit.
        self.bed.server.sql("SET GLOBAL max_connections = 10;")
        client = self.bed.lan.exec_prefix(self.bed.gateways) + [
            "mariadb", "--no-defaults", "-h", self.bed.server.address, "-u", "morva",
            "-p" + self.bed.db_env()["PEERGATE_DB_PASSWORD"], "-e"]
        # Connections that stay, until the server takes no more of the
        # gateway's user (it lets some more in than max_connections says).
        holders = []
        try:
            deadline = time.monotonic() + 30
            while "Too many connections" not in subprocess.run(
                    client + ["DO 1;"], capture_output=True, text=True).stderr:
                self.assertLess(time.monotonic(), deadline, "the server still takes connections")
                self.assertLess(len(holders), 30, "the server still takes connections")
                holders.append(subprocess.Popen(client + ["DO SLEEP(60);"],
                                                stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL))
                time.sleep(0.1)
            gateway = Gateway(peergate_binary(), self.bed.lan.gateway_host(self.bed.gateways),
                              self.db, self.cert, self.key, self.workdir, log="error",
                              extra_env=self.bed.db_env()).start()
            self.assertEqual(gateway.wait_exit(15), 0)
            lines = [line for line in gateway.log().splitlines()
                     if line.startswith(GATEWAY.kStartupFailure)]
            self.assertEqual(len(lines), 1, gateway.log())
            self.assertIn("Too many connections", lines[0])
            self.assertIn("max_connections", lines[0])
            self.assertNotIn("check PEERGATE_DB_HOST", lines[0])
            gateway.stop()
        finally:
            for holder in holders:
                holder.kill()
                holder.wait()
        self.assertEqual(self.writes(), [])


if __name__ == "__main__":
    unittest.main()
