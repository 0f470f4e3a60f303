"""The Debian package as an operator installs it: `cpack -G DEB` in this
build, lintian finds nothing to say about it, `apt-get install
./peergate_*.deb`, every program answers --version with the project's
version, the files are where Debian keeps them with the rights they need
(the settings file a conffile that only root and the peergate group may
read) and systemd accepts the installed unit; then `apt-get purge` takes it
all away, what the operator put into /etc/peergate included.

The package goes into a throwaway copy of this machine's root
(tests/harness/throwaway_root.py), never into the machine itself: a peergate
package or account already here is taken out of the copy first, and two runs
at once do not meet.

    /usr/bin/python3 package_test.py BUILD_DIR [unittest args]
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from project_version import project_version
from throwaway_root import ThrowawayRoot

BUILD_DIR = None
# Installed name: what the program calls itself in --version.
PROGRAMS = {"peergate": "peergate", "morvadump": "morvadump",
            "peergate-devicesim": "devicesim", "peergate-celtframe": "celtframe"}
SETTINGS = "/etc/peergate/peergate.env"
INSTALLED = ["/usr/bin/%s" % program for program in PROGRAMS] + [
    "/usr/share/man/man1/%s.1.gz" % program for program in PROGRAMS] + [
    "/lib/systemd/system/peergate@.service",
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


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, env=APT_ENV, timeout=240)


def installed(root):
    return root.run("dpkg-query", "-W", "-f=${Status}", "peergate").stdout.startswith("install ok")


def account_exists(root):
    return root.run("getent", "passwd", "peergate").returncode == 0


class PackageTest(unittest.TestCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="peergate-package-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        self.root = ThrowawayRoot(visible=[self.workdir], env=APT_ENV)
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

        # Nothing at the default levels; the package's overrides each say why.
        lint = run("lintian", "--allow-root", packages[0])
        self.assertEqual((lint.returncode, lint.stdout, lint.stderr), (0, "", ""))
        self.assertEqual(run("dpkg-deb", "-I", packages[0], "conffiles").stdout, SETTINGS + "\n")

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
        verify = self.root.run("systemd-analyze", "verify", "peergate@42.service")
        self.assertEqual((verify.returncode, verify.stderr), (0, ""))

        # What the operator adds beside the settings goes with a purge too.
        self.root.write("/etc/peergate/key.pem", "not a key\n")

        removed = self.root.run("apt-get", "purge", "-y", "-qq", "peergate")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertFalse(installed(self.root))
        self.assertEqual([path for path in INSTALLED + ["/etc/peergate"]
                          if self.root.exists(path)], [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: package_test.py BUILD_DIR [unittest args]")
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
