"""The Debian package as an operator installs it: `cpack -G DEB` in this
build, lintian finds nothing to say about it, `apt-get install
./peergate_*.deb`, every program answers --version with the project's
version, the files are where Debian keeps them with the rights they need
(the settings file a conffile that only root and the peergate group may
read) and systemd accepts the installed unit; then `apt-get purge` takes it
all away, what the operator put into /etc/peergate included.

The test changes the machine it runs on (as root), so it refuses to run where
a peergate package is installed already, and removes the service account
again if the package made it.

    /usr/bin/python3 package_test.py BUILD_DIR [unittest args]
"""

import glob
import grp
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

from project_version import project_version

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
    "/usr/share/peergate/schema.sql",
]
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def run(*args, cwd=None):
    return subprocess.run(list(args), capture_output=True, text=True, env=APT_ENV, timeout=240,
                          cwd=cwd)


def installed():
    return run("dpkg-query", "-W", "-f=${Status}", "peergate").stdout.startswith("install ok")


def account_exists():
    try:
        pwd.getpwnam("peergate")
        return True
    except KeyError:
        return False


class PackageTest(unittest.TestCase):

    def setUp(self):
        if installed():
            self.skipTest("a peergate package is installed here already; not touching it")
        self.had_account = account_exists()
        self.workdir = tempfile.mkdtemp(prefix="peergate-package-")

    def tearDown(self):
        if installed():
            run("apt-get", "purge", "-y", "-qq", "peergate")
        if not self.had_account and account_exists():
            run("userdel", "peergate")
        shutil.rmtree(self.workdir, ignore_errors=True)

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
        added = run("apt-get", "install", "-y", "-qq", "./" + os.path.basename(packages[0]),
                    cwd=self.workdir)
        self.assertEqual(added.returncode, 0, added.stdout + added.stderr)
        for program, own_name in PROGRAMS.items():
            answer = run("/usr/bin/" + program, "--version")
            self.assertEqual((answer.returncode, answer.stdout),
                             (0, "%s %s\n" % (own_name, version)), program)
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(path), path)
        self.assertTrue(account_exists())
        group = grp.getgrnam("peergate").gr_gid
        for path, mode in (("/etc/peergate", "0o750"), (SETTINGS, "0o640")):
            status = os.stat(path)
            self.assertEqual((oct(status.st_mode & 0o777), status.st_uid, status.st_gid),
                             (mode, 0, group), path)
        verify = run("systemd-analyze", "verify", "peergate@42.service")
        self.assertEqual((verify.returncode, verify.stderr), (0, ""))

        # What the operator adds beside the settings goes with a purge too.
        with open("/etc/peergate/key.pem", "w") as key:
            key.write("not a key\n")

        removed = run("apt-get", "purge", "-y", "-qq", "peergate")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertFalse(installed())
        self.assertEqual([path for path in INSTALLED + ["/etc/peergate"] if os.path.exists(path)],
                         [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: package_test.py BUILD_DIR [unittest args]")
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
