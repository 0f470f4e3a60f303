"""A MariaDB server as a host of a test LAN (lan.py): its own namespace, its
own address, port 3306 there, a directory of its own. For faults that a
server shared by the tests must not suffer: restarts, stops, lost packets,
global settings, and the nodes of a Galera cluster (galera_cluster.py).

    server = LanMariaDB(lan, lan.add_member("db"), workdir).prepare()
    server.start(); server.wait_ready()
    server.sql("SELECT 1"); server.stop(); server.start(); ...

The server runs as the `mysql` user, which owns its directory (a Galera
state transfer by rsync writes as the server's user). Root reaches it
through its socket, which lives in its directory and so works from any
namespace.
"""

import os
import pwd
import signal
import subprocess
import time

PORT = 3306
SERVER_USER = "mysql"

_CONFIG = """[mariadbd]
datadir = {dir}/data
tmpdir = {dir}/tmp
socket = {dir}/run/mysqld.sock
pid-file = {dir}/run/mariadbd.pid
log-error = {dir}/err.log
port = {port}
bind-address = {address}
user = {user}
skip-name-resolve
innodb_buffer_pool_size = 64M
innodb_log_file_size = 16M
{extra}
"""


def server_user_available():
    try:
        pwd.getpwnam(SERVER_USER)
        return True
    except KeyError:
        return False


class LanMariaDB:
    def __init__(self, lan, member, workdir, name="db", extra_config=""):
        self.lan = lan
        self.member = member
        self.name = name
        self.workdir = workdir
        self.dir = os.path.join(workdir, name)
        self.socket = os.path.join(self.dir, "run", "mysqld.sock")
        self.config = os.path.join(self.dir, "my.cnf")
        self.extra_config = extra_config
        self.process = None

    @property
    def address(self):
        return self.member.address

    def prepare(self):
        for sub in ("data", "tmp", "run"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        with open(self.config, "w") as out:
            out.write(_CONFIG.format(dir=self.dir, port=PORT, address=self.address,
                                     user=SERVER_USER, extra=self.extra_config))
        # The server's user has to reach its directory: the folders above it
        # let anyone pass (not list), its own are the server's.
        os.chmod(self.workdir, 0o711)
        user = pwd.getpwnam(SERVER_USER)
        for root, dirs, _ in os.walk(self.dir):
            for entry in [root] + [os.path.join(root, d) for d in dirs]:
                os.chown(entry, user.pw_uid, user.pw_gid)
                os.chmod(entry, 0o700)
        os.chown(self.config, user.pw_uid, user.pw_gid)
        done = subprocess.run(
            ["mariadb-install-db", "--defaults-file=" + self.config, "--skip-test-db",
             "--auth-root-authentication-method=socket", "--user=" + SERVER_USER],
            capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("mariadb-install-db for %s failed:\n%s%s\n%s"
                               % (self.name, done.stdout[-2000:], done.stderr[-2000:],
                                  self.log_tail()))
        return self

    def start(self, *extra_args):
        if self.running():
            raise RuntimeError("%s runs already" % self.name)
        self.process = subprocess.Popen(
            ["mariadbd", "--defaults-file=" + self.config, *extra_args],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=self.lan.join_in_child(self.member))
        return self

    def running(self):
        return self.process is not None and self.process.poll() is None

    def kill(self):
        """kill -9: the server vanishes with whatever it had in flight."""
        if self.running():
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()

    def stop(self, timeout=60):
        """A clean shutdown, as `systemctl stop` does it."""
        if self.running():
            self.process.terminate()
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def client_args(self):
        """The mariadb client's arguments that reach this server as root."""
        return ["--no-defaults", "--socket=" + self.socket, "-uroot"]

    def sql(self, statements, database=None, timeout=30):
        """Runs statements as root; the rows as lists of strings."""
        args = ["mariadb", *self.client_args(), "-N", "-B"] + ([database] if database else [])
        done = subprocess.run(args, input=statements, capture_output=True, text=True,
                              timeout=timeout)
        if done.returncode != 0:
            raise RuntimeError("%s: mariadb failed: %s\n%s"
                               % (self.name, done.stderr.strip(), statements))
        return [line.split("\t") for line in done.stdout.splitlines()]

    def status(self, name):
        rows = self.sql("SHOW GLOBAL STATUS LIKE '%s';" % name)
        return rows[0][1] if rows else None

    def answers(self):
        if not self.running():
            return False
        try:
            self.sql("SELECT 1;", timeout=5)
            return True
        except (RuntimeError, subprocess.TimeoutExpired):
            return False

    def wait_until(self, ready, what, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if ready():
                return
            if not self.running():
                raise RuntimeError("%s ended before it was %s:\n%s"
                                   % (self.name, what, self.log_tail()))
            time.sleep(0.05)
        raise RuntimeError("%s not %s after %d s:\n%s" % (self.name, what, timeout,
                                                          self.log_tail()))

    def wait_ready(self, timeout=90):
        self.wait_until(self.answers, "answering", timeout)

    def log_tail(self, lines=30):
        try:
            with open(os.path.join(self.dir, "err.log"), errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        except OSError:
            return ""
