"""A database of its own for one call test, on the shared throwaway server.

scripts/test.sh (or tests/harness/mariadb.sh) starts the server and exports
MARIADB_ROOT_ARGS and PEERGATE_DB_*; every test makes a database with a
unique name, the call-control system's two tables, one device row and one
call row. A trigger copies every write of the gateway (an update that leaves
`status` alone; the tests only ever change `status`) into StatusLog with the
call id and a microsecond time stamp, so a test can see each status write,
not only the last one, and a benchmark can time them.

A test of many calls makes the tables with `create_tables` and then a row
for each call with `add_call_row`.
"""

import os
import shlex
import subprocess
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
# The tables as the package ships them.
SCHEMA = os.path.normpath(os.path.join(_HERE, "..", "..", "deploy", "schema.sql"))

_STATUS_LOG = """
CREATE TABLE StatusLog (
  seq          INT AUTO_INCREMENT PRIMARY KEY,
  callId       INT NOT NULL,
  webrtcStatus VARCHAR(32) NULL,
  written      DATETIME(6) NOT NULL
);
CREATE TRIGGER IpCallStatusWritten AFTER UPDATE ON IpCall FOR EACH ROW
  INSERT INTO StatusLog (callId, webrtcStatus, written)
  SELECT NEW.id, NEW.webrtcStatus, NOW(6) FROM DUAL
  WHERE NEW.status <=> OLD.status;
"""


# Why a test that needs the shared server does not run without it.
NO_SERVER = "no test database server (run through scripts/test.sh)"


def server_configured():
    return bool(os.environ.get("MARIADB_ROOT_ARGS")) and bool(os.environ.get("PEERGATE_DB_PASSWORD"))


class CallDatabase:
    """Creates database `name` with one call row; drops it on exit. With
    `root_args` (the mariadb client's arguments for root) and
    `gateway_settings` (the PEERGATE_DB_* that reach it), on that server
    instead of the shared one."""

    def __init__(self, name, call_id=42, device_id=7, root_args=None, gateway_settings=None):
        if root_args is None and not server_configured():
            # Not an error of the test's (run_test.py reports it skipped
            # with the reason); a mariadb.sh env file sourced by hand also
            # provides the server.
            raise unittest.SkipTest(NO_SERVER)
        self.name = name
        self.call_id = call_id
        self.device_id = device_id
        self._root_args = root_args or shlex.split(os.environ["MARIADB_ROOT_ARGS"])
        self._gateway_settings = gateway_settings

    def sql(self, statements, database=True):
        """Runs statements as root; returns the rows as lists of strings."""
        args = ["mariadb", *self._root_args, "-N", "-B"]
        if database:
            args.append(self.name)
        done = subprocess.run(args, input=statements, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("mariadb failed: %s\n%s" % (done.stderr.strip(), statements))
        return [line.split("\t") for line in done.stdout.splitlines()]

    def create(self, audio_port, ws_port, device_ip, status="active"):
        self.sql("DROP DATABASE IF EXISTS `%s`; CREATE DATABASE `%s`;" % (self.name, self.name),
                 database=False)
        with open(SCHEMA) as schema:
            self.sql(schema.read())
        return self.add_call(audio_port, ws_port, device_ip, status)

    def add_call(self, audio_port, ws_port, device_ip, status="active"):
        """The device row, the call row and the status log, in a database
        whose tables exist."""
        self._add_device(device_ip)
        return self.add_call_row(self.call_id, audio_port, ws_port, status)

    def create_tables(self, device_ip):
        """The database with its tables, the status log and the device row,
        but no call row."""
        self.sql("DROP DATABASE IF EXISTS `%s`; CREATE DATABASE `%s`;" % (self.name, self.name),
                 database=False)
        with open(SCHEMA) as schema:
            self.sql(schema.read())
        self._add_device(device_ip)
        return self

    def add_call_row(self, call_id, audio_port, ws_port, status="active"):
        """A call row of the device."""
        self.sql("INSERT INTO IpCall (id, device, audioPort, wsPort, status) "
                 "VALUES (%d, %d, '%d', '%d', '%s');"
                 % (call_id, self.device_id, audio_port, ws_port, status))
        return self

    def _add_device(self, device_ip):
        self.sql(_STATUS_LOG)
        self.sql("INSERT INTO DeviceStatus (DeviceID, IpAddress) VALUES (%d, '%s');"
                 % (self.device_id, device_ip))

    def grant_gateway(self, user, host, password):
        """An account with the grants that the operator's guide gives the
        gateway, and nothing more."""
        account = "'%s'@'%s'" % (user, host)
        self.sql("CREATE USER IF NOT EXISTS %s IDENTIFIED BY '%s';"
                 "GRANT SELECT ON `%s`.IpCall TO %s;"
                 "GRANT SELECT ON `%s`.DeviceStatus TO %s;"
                 "GRANT UPDATE (webrtcStatus, webrtcUpdate) ON `%s`.IpCall TO %s;"
                 % (account, password, self.name, account, self.name, account,
                    self.name, account), database=False)

    def drop(self):
        self.sql("DROP DATABASE IF EXISTS `%s`;" % self.name, database=False)

    def gateway_env(self):
        """The PEERGATE_DB_* settings that point a gateway at this database."""
        if self._gateway_settings is not None:
            return dict(self._gateway_settings)
        env = {key: value for key, value in os.environ.items() if key.startswith("PEERGATE_DB_")}
        env["PEERGATE_DB_NAME"] = self.name
        return env

    def call_row(self, call_id=None):
        """(status, webrtcStatus, webrtcUpdate) of the call row."""
        rows = self.sql("SELECT status, webrtcStatus, webrtcUpdate FROM IpCall WHERE id = %d;"
                        % self._id(call_id))
        return tuple(rows[0])

    def set_status(self, status, call_id=None):
        self.sql("UPDATE IpCall SET status = '%s' WHERE id = %d;" % (status, self._id(call_id)))

    def status_writes(self, call_id=None):
        """Every status write of the call so far: list of (webrtcStatus,
        seconds since epoch)."""
        rows = self.sql("SELECT webrtcStatus, UNIX_TIMESTAMP(written) FROM StatusLog "
                        "WHERE webrtcStatus IS NOT NULL AND callId = %d ORDER BY seq;"
                        % self._id(call_id))
        return [(status, float(stamp)) for status, stamp in rows]

    def wait_for_write(self, status, timeout, after=0, call_id=None):
        """Waits until write number `after`+1 or later has `status`; returns its time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            writes = self.status_writes(call_id)
            for written_status, stamp in writes[after:]:
                if written_status == status:
                    return stamp
            time.sleep(0.02)
        raise AssertionError("no %r write within %.1f s; writes: %r"
                             % (status, timeout, self.status_writes(call_id)))

    def _id(self, call_id):
        return self.call_id if call_id is None else call_id
