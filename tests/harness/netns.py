"""Private network namespaces for call tests.

WebRTC stacks leave loopback out of ICE, and test traffic must never touch
the machine's own interfaces. Each test therefore gets two namespaces of its
own joined by a veth pair on a 198.18.0.0/15 address: the gateway side
(gateway, browser or aiortc peer) and the device side (the simulated IP audio
device). The pair lives as long as the test; names carry the owning process
id so that leftovers of a crashed run can be recognised and removed.
"""

import ctypes
import os
import re
import signal
import subprocess
import threading
from contextlib import contextmanager

PREFIX = "pge2e"
_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)
# The owning test process's id, then at least one letter (the pair's, or
# lan.py's).
_NAME_RE = re.compile(r"^%s(\d+)[a-z]\w*$" % PREFIX)


def _ip(*args, check=True):
    return subprocess.run(["ip", *args], check=check, capture_output=True, text=True)


def _namespace_names():
    listing = _ip("netns", "list", check=False).stdout
    return [line.split()[0] for line in listing.splitlines() if line.strip()]


def remove_stale_namespaces():
    """Deletes namespaces left behind by test processes that no longer run
    (a test killed at its time-out), with whatever still runs inside them."""
    for name in _namespace_names():
        match = _NAME_RE.match(name)
        if match and not os.path.exists("/proc/%s" % match.group(1)):
            for pid in _ip("netns", "pids", name, check=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            _ip("netns", "del", name, check=False)


def _subnet_for(pid, salt):
    # A /30 of its own per test keeps concurrent tests apart even if someone
    # later joins the namespaces to a shared bridge.
    index = (pid * 7 + salt) % (1 << 15)
    base = (198 << 24) | (18 << 16) | (index << 2)
    dotted = lambda value: ".".join(str((value >> s) & 255) for s in (24, 16, 8, 0))
    return dotted(base + 1), dotted(base + 2)


def setns_fd(fd, what):
    if _libc.setns(fd, _CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, "setns(%s): %s" % (what, os.strerror(err)))


def setns(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        setns_fd(fd, path)
    finally:
        os.close(fd)


def own_namespace():
    return os.open("/proc/self/task/%d/ns/net" % threading.get_native_id(), os.O_RDONLY)


class NamespacePair:
    """Two namespaces, gateway side and device side, joined by one veth link.

    Use as a context manager; everything is removed on exit, also when the
    test failed.
    """

    def __init__(self, salt=0, link="veth0"):
        """`link` names the veth pair's ends (libnice, for one, leaves
        interfaces named veth* out of ICE)."""
        self.pid = os.getpid()
        self.salt = salt
        self.link = link
        self.gateway_ns = self._name("g")
        self.device_ns = self._name("d")
        self.gateway_ip, self.device_ip = _subnet_for(self.pid, salt)
        self._made = []

    def _name(self, role):
        return "%s%d%s%s" % (PREFIX, self.pid, role, "abcdefghij"[self.salt % 10])

    def __enter__(self):
        remove_stale_namespaces()
        # The test's own namespace, where its database server listens, for
        # threads that have moved into one of the pair.
        self._home = own_namespace()
        try:
            for ns in (self.gateway_ns, self.device_ns):
                self._make_namespace(ns)
            self.add_link(self.gateway_ns, self.device_ns, self.link, self.salt)
        except BaseException:
            self.remove()
            raise
        return self

    def __exit__(self, *exc):
        self.remove()
        return False

    def _make_namespace(self, ns):
        _ip("netns", "add", ns)
        self._made.append(ns)
        _ip("-n", ns, "link", "set", "lo", "up")
        # Link-local IPv6 would add candidates that change from run to run;
        # the call is IPv4 like the device link.
        subprocess.run(["ip", "netns", "exec", ns, "sysctl", "-q", "-w",
                        "net.ipv6.conf.all.disable_ipv6=1"], check=True)

    def add_namespace(self, role):
        """A further namespace that goes with the pair, named for `role` (one
        letter: 'r' a router, 'b' a browser, 't' a TURN server), made like
        the pair's own; returns its name. It goes when the pair goes."""
        if len(role) != 1 or role in "gd" or not role.isalpha():
            raise ValueError("role %r is not one letter other than g and d" % role)
        ns = self._name(role)
        self._make_namespace(ns)
        return ns

    def add_link(self, first_ns, second_ns, name, salt):
        """A veth link named `name` at both ends between two of the pair's
        namespaces, on the /30 that `salt` picks (the pair's own link has
        the pair's salt: give every further link of a pair another one);
        returns the two addresses."""
        first_ip, second_ip = _subnet_for(self.pid, salt)
        _ip("-n", first_ns, "link", "add", name, "type", "veth", "peer", "name", name,
            "netns", second_ns)
        for ns, address in ((first_ns, first_ip), (second_ns, second_ip)):
            _ip("-n", ns, "addr", "add", address + "/30", "dev", name)
            _ip("-n", ns, "link", "set", name, "up")
        return first_ip, second_ip

    def remove(self):
        for ns in self._made:
            _ip("netns", "del", ns, check=False)
        self._made = []
        if getattr(self, "_home", None) is not None:
            os.close(self._home)
            self._home = None

    def join_in_child(self, ns):
        """A preexec_fn that moves a child into `ns` before it runs the
        program: no `ip netns exec` in between, so the child's start is the
        program's start (timings) and its pid is the program's."""
        return lambda: setns("/run/netns/" + ns)

    def exec_prefix(self, ns):
        """Command prefix that runs a program inside namespace `ns`."""
        return ["ip", "netns", "exec", ns]

    @contextmanager
    def entered(self, ns):
        """Moves the calling thread into `ns` (a name of the pair, or None for
        the namespace the test ran in) for the duration of the block.

        Sockets keep the namespace they were made in, so a socket created
        inside the block stays there after the thread has moved back.
        """
        own = own_namespace()
        try:
            if ns is None:
                setns_fd(self._home, "the test's own namespace")
            else:
                setns("/run/netns/" + ns)
            yield
        finally:
            try:
                setns_fd(own, "back")
            finally:
                os.close(own)

    def enter_for_good(self, ns):
        """Moves the calling thread into `ns` without moving back (for the
        thread that runs the asyncio loop of an in-process peer)."""
        setns("/run/netns/" + ns)
