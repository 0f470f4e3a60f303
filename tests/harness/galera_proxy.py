"""haproxy in front of a test Galera cluster, set up by the recipe that the
operator's guide gives (deploy/haproxy/): its configuration with the
cluster's nodes in place of the example's, and its health check.

    with GaleraProxy(lan, gateway_member, cluster, workdir) as proxy:
        ... PEERGATE_DB_HOST=127.0.0.1, PEERGATE_DB_PORT=proxy.port ...

The proxy runs in the namespace of the member given (where the gateways
run, as the recipe has it) and listens on its loopback. Only what is the
site's own changes: the server lines and the listening port; the check
program is the recipe's, started by a wrapper that names the test's option
file (haproxy clears its checks' environment); a stats socket is added so
that the test can see which servers haproxy takes to be up.
"""

import os
import pwd
import re
import shutil
import socket
import subprocess
import time

from log_lines import SOURCE_ROOT

RECIPE_DIR = os.path.join(SOURCE_ROOT, "deploy", "haproxy")
CONFIG = os.path.join(RECIPE_DIR, "haproxy-galera.cfg")
CHECK = os.path.join(RECIPE_DIR, "galera-node-ready")
CHECK_USER = "galera_check"
CHECK_PASSWORD = "check pw"
PROXY_USER = "haproxy"


def available():
    """None when haproxy can run here, else why not."""
    if shutil.which("haproxy") is None:
        return "haproxy is not installed"
    try:
        pwd.getpwnam(PROXY_USER)
    except KeyError:
        return "no %s user (the haproxy package makes it)" % PROXY_USER
    return None


def site_config(recipe, servers, port, check_program, stats_socket):
    """The recipe's configuration with the site's values put in."""
    server_lines = "".join("    server db%d %s:%d check\n" % (i + 1, address, server_port)
                           for i, (address, server_port) in enumerate(servers))
    config, count = re.subn(r"(    server \S+ \S+ check\n)+", server_lines, recipe)
    replacements = [
        (r"bind 127\.0\.0\.1:\d+", "bind 127.0.0.1:%d" % port),
        (r"external-check command \S+", "external-check command " + check_program),
        (r"\nglobal\n", "\nglobal\n    stats socket %s mode 600 level admin\n" % stats_socket),
    ]
    for pattern, value in replacements:
        config, found = re.subn(pattern, value, config)
        count = count and found
    if count != 1:
        raise ValueError("%s no longer has the lines this set-up replaces" % CONFIG)
    return config


class GaleraProxy:
    def __init__(self, lan, member, cluster, workdir, port=3306):
        self.lan = lan
        self.member = member
        self.cluster = cluster
        self.port = port
        self.dir = os.path.join(workdir, "haproxy")
        self.stats_socket = os.path.join(self.dir, "stats.sock")
        self.process = None

    def __enter__(self):
        os.makedirs(self.dir, exist_ok=True)
        user = pwd.getpwnam(PROXY_USER)
        # haproxy drops to its user, and its checks run as that user: they
        # read the option file from here.
        os.chmod(os.path.dirname(self.dir), 0o711)
        os.chown(self.dir, user.pw_uid, user.pw_gid)
        defaults = os.path.join(self.dir, "galera-check.cnf")
        with open(defaults, "w") as out:
            out.write("[client]\nuser = %s\npassword = %s\n" % (CHECK_USER, CHECK_PASSWORD))
        os.chown(defaults, user.pw_uid, user.pw_gid)
        os.chmod(defaults, 0o600)
        self.cluster[0].sql("CREATE USER IF NOT EXISTS '%s'@'%s' IDENTIFIED BY '%s';"
                         % (CHECK_USER, self.member.address, CHECK_PASSWORD))
        check = os.path.join(self.dir, "galera-node-ready")
        with open(check, "w") as out:
            out.write("#!/bin/sh\nGALERA_CHECK_DEFAULTS=%s exec %s \"$@\"\n" % (defaults, CHECK))
        os.chmod(check, 0o755)
        with open(CONFIG) as recipe:
            config = site_config(recipe.read(), [(n.address, 3306) for n in self.cluster.nodes],
                                 self.port, check, self.stats_socket)
        self.config_path = os.path.join(self.dir, "haproxy.cfg")
        with open(self.config_path, "w") as out:
            out.write(config)
        self.log_path = os.path.join(self.dir, "haproxy.log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            ["haproxy", "-db", "-f", self.config_path], stdin=subprocess.DEVNULL,
            stdout=self._log, stderr=self._log, preexec_fn=self.lan.join_in_child(self.member))
        try:
            self.wait_up(len(self.cluster.nodes))
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process is not None:
            self._log.close()

    def command(self, text):
        with socket.socket(socket.AF_UNIX) as stats:
            stats.settimeout(5)
            stats.connect(self.stats_socket)
            stats.sendall(text.encode() + b"\n")
            reply = b""
            while True:
                chunk = stats.recv(65536)
                if not chunk:
                    return reply.decode()
                reply += chunk

    def servers_up(self):
        """Names of the servers that haproxy takes to be up."""
        up = []
        for line in self.command("show stat").splitlines():
            fields = line.split(",")
            if len(fields) > 17 and fields[1].startswith("db") and fields[17].startswith("UP"):
                up.append(fields[1])
        return up

    def wait_up(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("haproxy ended:\n" + self.log())
            try:
                if len(self.servers_up()) == count:
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise RuntimeError("haproxy has %r up, not %d servers, after %d s:\n%s"
                           % (self.servers_up(), count, timeout, self.log()))

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()[-4000:]
