"""The Debian package as an operator installs it: `cpack -G DEB` in this build,
lintian finds nothing to say about it (its hardening checks included),
`apt-get install ./peergate_*.deb`, every program answers --version with the
project's version, the files are where Debian keeps them with the rights
they need (the settings file a conffile that only root and the peergate
group may read) and systemd accepts the installed unit. The operator's
settings, key and secret in /etc/peergate, the installed unit runs a call as
the service manager would (tests/harness/unit_sandbox.py --installed: its
user, environment, state directory and sandbox) against the suite's
database: the call's statistics file appears where the node exporter is told
to look, readable by it, promtool accepts it while the call runs and after
its end, and the unit's ExecStopPost= keeps an ended call's file and takes a
killed one's; set up as the guide's recipe says (its commands and drop-in
as they stand), the service writes into Debian's own textfile directory. Then `apt-get purge` takes it all away, what the operator put
into /etc/peergate and what the unit made below /var/lib included.

The package goes into a throwaway copy of this machine's root
(tests/harness/throwaway_root.py), never into the machine itself: a peergate
package or account already here is taken out of the copy first, and two runs
at once do not meet.

    /usr/bin/python3 package_test.py BUILD_DIR [unittest args]
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from calldb import CallDatabase
from doc_snippets import blocks
from fresh_installation import with_setting
from gateway import free_port_pair
from project_version import project_version
from throwaway_root import ThrowawayRoot
from tlscert import make_certificate

BUILD_DIR = None
# Installed name: what the program calls itself in --version.
PROGRAMS = {"peergate": "peergate", "morvadump": "morvadump",
            "peergate-devicesim": "devicesim", "peergate-celtframe": "celtframe"}
SETTINGS = "/etc/peergate/peergate.env"
UNIT = "/lib/systemd/system/peergate@.service"
# The Debian copyright file of the one library linked statically.
STATIC_LIBRARY_COPYRIGHT = "/usr/share/doc/libtgowt-dev/copyright"
# Where the operator's guide points the node exporter; and Debian's own
# textfile directory, which the guide says how to share.
METRICS_DIR = "/var/lib/peergate/metrics"
DEBIAN_METRICS_DIR = "/var/lib/prometheus/node-exporter"
DROP_IN_DIR = "/etc/systemd/system/peergate@.service.d"
HARNESS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                        "harness"))
SANDBOX = os.path.join(HARNESS, "unit_sandbox.py")
INSTALLED = ["/usr/bin/%s" % program for program in PROGRAMS] + [
    "/usr/share/man/man1/%s.1.gz" % program for program in PROGRAMS] + [
    UNIT,
    SETTINGS,
    "/usr/share/doc/peergate/copyright",
    "/usr/share/doc/peergate/changelog.Debian.gz",
    "/usr/share/doc/peergate/examples/peergate.env.example",
    "/usr/lib/peergate/libmorva-protocol.so",
    "/usr/share/peergate/web/index.html",
    "/usr/share/peergate/web/client.js",
    "/usr/share/peergate/web/failure_messages.js",
    "/usr/share/peergate/schema.sql",
]
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
CALL_ID, KILLED_CALL_ID, DEBIAN_DIR_CALL_ID = 42, 43, 44
READY_TIMEOUT_S = 10
# The unit's TimeoutStopSec=.
STOP_TIMEOUT_S = 10


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, env=APT_ENV, timeout=240)


def installed(root):
    return root.run("dpkg-query", "-W", "-f=${Status}", "peergate").stdout.startswith("install ok")


def account_exists(root):
    return root.run("getent", "passwd", "peergate").returncode == 0


def metrics_path(call_id, directory=METRICS_DIR):
    return "%s/peergate_call_%d.prom" % (directory, call_id)


def promtool_check(text):
    """promtool's (exit status, output) on a statistics file's text."""
    checked = subprocess.run(["promtool", "check", "metrics"], input=text,
                             capture_output=True, text=True, timeout=30)
    return checked.returncode, checked.stdout + checked.stderr


def sample(text, name, **labels):
    """The value of one sample of a statistics file."""
    for family in text_string_to_metric_families(text):
        for found in family.samples:
            if found.name == name and all(found.labels.get(label) == value
                                          for label, value in labels.items()):
                return found.value
    raise AssertionError("no sample %s%r in:\n%s" % (name, labels, text))


class PackageTest(unittest.TestCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="peergate-package-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        self.root = ThrowawayRoot(visible=[self.workdir, HARNESS], env=APT_ENV)
        self.addCleanup(self.root.close)
        # As on a machine that never had it.
        if installed(self.root):
            self.root.check("apt-get", "purge", "-y", "-qq", "peergate")
        if account_exists(self.root):
            self.root.check("deluser", "--system", "--quiet", "peergate")
        if self.root.run("getent", "group", "peergate").returncode == 0:
            self.root.check("delgroup", "--system", "--quiet", "peergate")

    def test_package_installs_runs_and_goes_again(self):
        made = run("cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                   "-B", self.workdir)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        version = project_version()
        packages = glob.glob(os.path.join(self.workdir, "peergate_*.deb"))
        self.assertEqual([os.path.basename(path) for path in packages],
                         ["peergate_%s-1_amd64.deb" % version])
        fields = run("dpkg-deb", "-f", packages[0], "Version", "Depends").stdout
        self.assertIn("Version: %s-1" % version, fields)
        for dependency in ("adduser", "libmariadb3", "libwebsockets17", "libpcap0.8"):
            self.assertIn(dependency, fields)

        # Nothing, the informational tags (the hardening ones among them)
        # included; the package's overrides each say why.
        lint = run("lintian", "--display-info", "--allow-root", packages[0])
        self.assertEqual((lint.returncode, lint.stdout, lint.stderr), (0, "", ""))
        self.assertEqual(run("dpkg-deb", "-I", packages[0], "conffiles").stdout, SETTINGS + "\n")
        self.check_the_copyright_file_carries_the_static_librarys_notices(packages[0])

        # As an operator types it: a path, not a bare name, makes apt-get take
        # the file.
        added = self.root.run("apt-get", "install", "-y", "-qq",
                              "./" + os.path.basename(packages[0]), cwd=self.workdir)
        self.assertEqual(added.returncode, 0, added.stdout + added.stderr)
        for program, own_name in PROGRAMS.items():
            answer = self.root.run("/usr/bin/" + program, "--version")
            self.assertEqual((answer.returncode, answer.stdout),
                             (0, "%s %s\n" % (own_name, version)), program)
        for path in INSTALLED:
            self.assertTrue(self.root.is_file(path), path)
        self.assertTrue(account_exists(self.root))
        for path, mode in (("/etc/peergate", 0o750), (SETTINGS, 0o640)):
            self.assertEqual(self.root.stat(path), (mode, "root", "peergate"), path)
        # The unit that the service runs below, instanced from its path.
        self.assertEqual(self.verify_unit(CALL_ID), (0, ""))

        self.check_the_installed_service_writes_its_metrics()

        # What the operator adds beside the settings goes with a purge too.
        self.root.write("/etc/peergate/key.pem", "not a key\n")

        removed = self.root.run("apt-get", "purge", "-y", "-qq", "peergate")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertFalse(installed(self.root))
        self.assertEqual([path for path in INSTALLED + ["/etc/peergate", "/var/lib/peergate"]
                          if self.root.exists(path)], [])

    def check_the_copyright_file_carries_the_static_librarys_notices(self, package):
        """peergate links the WebRTC library statically: the paragraphs of
        its Debian package's copyright file follow peergate's own, each file
        pattern below tg_owt/, so that none names peergate's files."""
        unpacked = os.path.join(self.workdir, "unpacked")
        run("dpkg-deb", "-x", package, unpacked)
        with open(os.path.join(unpacked, "usr/share/doc/peergate/copyright")) as shipped:
            own, peergate, *library = shipped.read().rstrip("\n").split("\n\n")
        with open(STATIC_LIBRARY_COPYRIGHT) as source:
            _, *expected = source.read().rstrip("\n").split("\n\n")
        self.assertTrue(own.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                       "copyright-format/1.0/\n"), own)
        self.assertTrue(peergate.startswith("Files: *\n"), peergate)
        files = [line for paragraph in library for line in paragraph.split("\n")
                 if line.startswith("Files:")]
        self.assertEqual(len(files), sum(p.startswith("Files:") for p in expected))
        self.assertTrue(all(re.fullmatch(r"Files:( tg_owt/\S+)+", line) for line in files), files)

        def unprefixed(paragraph):
            return re.sub(r"[ \t]+", " ", re.sub(r"(?<=\s)tg_owt/", "", paragraph))
        self.assertEqual([unprefixed(paragraph) for paragraph in library],
                         [re.sub(r"[ \t]+", " ", paragraph) for paragraph in expected])

    def check_the_installed_service_writes_its_metrics(self):
        database = CallDatabase("package_%d" % os.getpid(), call_id=CALL_ID)
        self.addCleanup(database.drop)
        ws_port, audio_port = free_port_pair()
        # The device: an address that nobody answers on; the call waits for
        # a browser that does not come.
        database.create(audio_port, ws_port, "127.0.0.2")
        self.operator_sets_up(database.gateway_env())

        service = self.start(CALL_ID)
        database.wait_for_write("ready", READY_TIMEOUT_S)
        running = self.wait_for_metrics(CALL_ID, ended=0)
        self.assertEqual(promtool_check(running), (0, ""))
        self.assertEqual(sample(running, "peergate_call_state", state="ready"), 1)
        # The node exporter's user reads it, whatever the unit's UMask=.
        self.assertEqual(self.root.stat(METRICS_DIR), (0o755, "peergate", "peergate"))
        self.assertEqual(self.root.stat(metrics_path(CALL_ID)), (0o644, "peergate", "peergate"))

        # Stopped with the unit's KillSignal=: the call's last counters stay
        # for the next scrapes.
        service.send_signal(signal.SIGINT)
        self.assertEqual(service.wait(STOP_TIMEOUT_S), 0, self.service_log())
        self.stop_post("success", "exited", "0")
        ended = self.root.read(metrics_path(CALL_ID))
        self.assertEqual(promtool_check(ended), (0, ""))
        self.assertEqual(sample(ended, "peergate_call_ended"), 1)

        # Killed: nothing refreshes the file any more, and it goes at once.
        ws_port, audio_port = free_port_pair()
        database.add_call_row(KILLED_CALL_ID, audio_port, ws_port)
        service = self.start(KILLED_CALL_ID)
        database.wait_for_write("ready", READY_TIMEOUT_S, call_id=KILLED_CALL_ID)
        self.wait_for_metrics(KILLED_CALL_ID, ended=0)
        service.kill()
        self.assertEqual(service.wait(STOP_TIMEOUT_S), -signal.SIGKILL)
        self.stop_post("signal", "killed", "KILL", call_id=KILLED_CALL_ID)
        self.assertEqual(self.root.check("ls", "-A", METRICS_DIR).stdout.split(),
                         [os.path.basename(metrics_path(CALL_ID))])

        self.check_debians_directory_as_the_guide_sets_it_up(database)

    def check_debians_directory_as_the_guide_sets_it_up(self, database):
        """The guide's recipe for Debian's textfile directory, as it stands:
        the call's file goes there, beside a file of root's that stays as it
        was."""
        override, = blocks("operating.md", "sh", "## Statistics", count=1)
        drop_in, = blocks("operating.md", "ini", "## Statistics", count=1)
        self.root.check("/bin/sh", "-ec", override)
        self.root.check("mkdir", "-p", DROP_IN_DIR)
        self.root.write(DROP_IN_DIR + "/override.conf", drop_in)
        self.assertEqual(self.verify_unit(DEBIAN_DIR_CALL_ID), (0, ""))
        others = DEBIAN_METRICS_DIR + "/apt.prom"
        self.root.write(others, "apt_upgrades_pending 0\n")
        ws_port, audio_port = free_port_pair()
        database.add_call_row(DEBIAN_DIR_CALL_ID, audio_port, ws_port)
        service = self.start(DEBIAN_DIR_CALL_ID)
        database.wait_for_write("ready", READY_TIMEOUT_S, call_id=DEBIAN_DIR_CALL_ID)
        running = self.wait_for_metrics(DEBIAN_DIR_CALL_ID, ended=0, directory=DEBIAN_METRICS_DIR)
        self.assertEqual(promtool_check(running), (0, ""))
        self.assertEqual(self.root.stat(metrics_path(DEBIAN_DIR_CALL_ID, DEBIAN_METRICS_DIR)),
                         (0o644, "peergate", "peergate"))
        service.send_signal(signal.SIGINT)
        self.assertEqual(service.wait(STOP_TIMEOUT_S), 0, self.service_log())
        self.assertEqual(self.root.read(others), "apt_upgrades_pending 0\n")

    def operator_sets_up(self, database_settings):
        """What the operator's guide has the operator do after the
        install: the certificate and key, the signalling secret and the
        database in /etc/peergate."""
        cert, key = make_certificate(self.workdir)
        self.root.check("install", "-m", "0644", cert, "/etc/peergate/cert.pem")
        self.root.check("install", "-m", "0640", "-g", "peergate", key, "/etc/peergate/key.pem")
        self.root.check("/bin/sh", "-c", "openssl rand -hex 32 | install -m 0600 -o peergate "
                        "/dev/stdin /etc/peergate/signalling.secret")
        settings = self.root.read(SETTINGS)
        for name, value in (("PEERGATE_DB_HOST", "127.0.0.1"),
                            ("PEERGATE_DB_PORT", database_settings["PEERGATE_DB_PORT"]),
                            ("PEERGATE_DB_USER", database_settings["PEERGATE_DB_USER"]),
                            ("PEERGATE_DB_PASSWORD", database_settings["PEERGATE_DB_PASSWORD"]),
                            ("PEERGATE_DB_NAME", database_settings["PEERGATE_DB_NAME"])):
            settings = with_setting(settings, name, value)
        self.root.write(SETTINGS, settings)

    def verify_unit(self, call_id):
        """systemd-analyze verify's (exit status, complaints) on the
        installed unit, with its drop-ins, for instance `call_id`."""
        verify = self.root.run("systemd-analyze", "verify",
                               os.path.join(os.path.dirname(UNIT), "peergate@%d.service" % call_id))
        return verify.returncode, verify.stderr

    def start(self, call_id):
        """The unit's ExecStart for instance `call_id`; its output goes to
        the service's log."""
        with open(os.path.join(self.workdir, "service.log"), "ab") as log:
            service = self.root.start("/usr/bin/python3", SANDBOX, "--installed", str(call_id),
                                      UNIT, "ExecStart", stdout=log, stderr=subprocess.STDOUT)

        def stop():
            if service.poll() is None:
                service.kill()
                service.wait()
        self.addCleanup(stop)
        return service

    def stop_post(self, result, exit_code, exit_status, call_id=CALL_ID):
        """The unit's ExecStopPost with what the service manager tells it
        about the end."""
        env = dict(APT_ENV, SERVICE_RESULT=result, EXIT_CODE=exit_code, EXIT_STATUS=exit_status)
        done = self.root.run("/usr/bin/python3", SANDBOX, "--installed", str(call_id), UNIT,
                             "ExecStopPost", env=env)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def wait_for_metrics(self, call_id, ended, directory=METRICS_DIR):
        """The call's statistics file once it says `peergate_call_ended` is `ended`."""
        deadline = time.monotonic() + READY_TIMEOUT_S
        while time.monotonic() < deadline:
            found = self.root.run("cat", metrics_path(call_id, directory))
            # Written whole (renamed into place): never a part of a file.
            if found.returncode == 0 and sample(found.stdout, "peergate_call_ended") == ended:
                return found.stdout
            time.sleep(0.05)
        raise AssertionError("%s not written within %d s; the service's log:\n%s"
                             % (metrics_path(call_id, directory), READY_TIMEOUT_S,
                                self.service_log()))

    def service_log(self):
        with open(os.path.join(self.workdir, "service.log"), "rb") as log:
            return log.read().decode("utf-8", "replace")[-4000:]


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: package_test.py BUILD_DIR [unittest args]")
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
