"""The operator's guide's database set-up as written: on a MariaDB server
with nothing but root on it, its snippets make the tables from the shipped
schema.sql and the user with its grants, and put the password into the
settings file; a call then runs with those settings, and the user may do
nothing the gateway does not need.

    /usr/bin/python3 database_setup_test.py [unittest args]   (PEERGATE_BINARY set)
"""

import asyncio
import subprocess
import unittest

from aiortc_call import READY_TIMEOUT, blocking, bring_up
from aiortc_peer import AiortcCaller
from callsetup import CallSetup
from fresh_installation import FreshInstallation
import call_checks


def as_gateway_user(settings, statement):
    """Runs `statement` as the guide's user; (exit status, output)."""
    done = subprocess.run(
        ["mariadb", "--no-defaults", "--socket=" + settings["PEERGATE_DB_SOCKET"],
         "--user=" + settings["PEERGATE_DB_USER"], "--password=" + settings["PEERGATE_DB_PASSWORD"],
         settings["PEERGATE_DB_NAME"], "-e", statement],
        capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout + done.stderr


class DatabaseSetupTest(unittest.TestCase):

    def test_the_guides_set_up_carries_a_call_and_grants_no_more(self):
        with FreshInstallation() as fresh:
            settings = fresh.settings
            self.assertEqual((settings["PEERGATE_DB_USER"], settings["PEERGATE_DB_NAME"]),
                             ("morva", "tovo"))
            self.assertRegex(settings["PEERGATE_DB_PASSWORD"], r"^[0-9a-f]{32}$")

            with CallSetup(self.id(), database=fresh.database()) as setup:
                async def call():
                    setup.gateway.start()
                    await blocking(setup.db.wait_for_write, "ready", READY_TIMEOUT)
                    caller = AiortcCaller(setup.ws_url)
                    try:
                        await bring_up(setup, caller)
                        await blocking(call_checks.end_by_status_idle, setup)
                    finally:
                        await caller.close()
                asyncio.run(asyncio.wait_for(call(), 60))

                # The row is still there; the user may do nothing else to it.
                for statement, denied in [
                        ("UPDATE IpCall SET status = 'idle' WHERE id = 42", "UPDATE command denied"),
                        ("INSERT INTO IpCall (id) VALUES (43)", "INSERT command denied"),
                        ("DELETE FROM IpCall WHERE id = 42", "DELETE command denied"),
                        ("CREATE TABLE Other (id INT)", "CREATE command denied"),
                        ("SELECT User FROM mysql.user", "SELECT command denied")]:
                    status, output = as_gateway_user(settings, statement)
                    self.assertNotEqual(status, 0, statement)
                    self.assertIn(denied, output, statement)


if __name__ == "__main__":
    unittest.main()
