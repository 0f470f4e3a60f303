"""A small private LAN of network namespaces for tests that need more than
two hosts: a database cluster, the gateways that use it, a device.

A switch namespace holds a Linux bridge; every member is a namespace of its
own joined to the bridge by a veth pair and has one address of a /24 inside
198.18.0.0/15. A member's link can be cut at the switch (its port goes down:
packets to and from it vanish, nothing is refused) and restored.

    with Lan("c") as lan:
        db = lan.add_member("db")
        gw = lan.add_member("gw")
        subprocess.run(lan.exec_prefix(gw) + ["ip", "addr"])
        lan.cut(db); ...; lan.restore(db)

Names carry the owning process id, so that netns.remove_stale_namespaces
clears what a killed test left behind.
"""

import os
import subprocess
from contextlib import contextmanager

import netns


def _ip(*args):
    return subprocess.run(["ip", *args], check=True, capture_output=True, text=True)


class Member:
    """One host of the LAN: its namespace and its address."""

    def __init__(self, label, namespace, address, port):
        self.label = label
        self.namespace = namespace
        self.address = address
        self.port = port  # the bridge port's name in the switch namespace

    def __repr__(self):
        return "Member(%s, %s)" % (self.label, self.address)


class _GatewayHost:
    def __init__(self, lan, member):
        self._lan = lan
        self.gateway_ns = member

    def join_in_child(self, member):
        return self._lan.join_in_child(member)


class Lan:
    def __init__(self, tag="l"):
        if not tag.isalpha() or not tag.islower():
            raise ValueError("tag must be lower-case letters: %r" % tag)
        self.pid = os.getpid()
        self._prefix = "%s%d%s" % (netns.PREFIX, self.pid, tag)
        self.switch = self._prefix + "s"
        # A /24 of its own per test process: the LANs of tests running at
        # once never meet, but distinct subnets keep captures readable.
        self.subnet = "198.19.%d" % (self.pid % 250 + 1)
        self.members = []

    def __enter__(self):
        netns.remove_stale_namespaces()
        try:
            _ip("netns", "add", self.switch)
            _ip("-n", self.switch, "link", "add", "br0", "type", "bridge")
            _ip("-n", self.switch, "link", "set", "br0", "up")
        except BaseException:
            self.remove()
            raise
        return self

    def __exit__(self, *exc):
        self.remove()
        return False

    def add_member(self, label):
        if not label.isalnum():
            raise ValueError("label must be letters and digits: %r" % label)
        index = len(self.members) + 1
        member = Member(label, "%sm%d%s" % (self._prefix, index, label),
                        "%s.%d" % (self.subnet, index + 1), "p%d" % index)
        _ip("netns", "add", member.namespace)
        self.members.append(member)
        _ip("-n", member.namespace, "link", "set", "lo", "up")
        subprocess.run(["ip", "netns", "exec", member.namespace, "sysctl", "-q", "-w",
                        "net.ipv6.conf.all.disable_ipv6=1"], check=True)
        _ip("-n", self.switch, "link", "add", member.port, "type", "veth",
            "peer", "name", "eth0", "netns", member.namespace)
        _ip("-n", self.switch, "link", "set", member.port, "master", "br0")
        _ip("-n", self.switch, "link", "set", member.port, "up")
        _ip("-n", member.namespace, "addr", "add", member.address + "/24", "dev", "eth0")
        _ip("-n", member.namespace, "link", "set", "eth0", "up")
        return member

    def cut(self, member):
        """The member's cable is pulled: the switch forwards nothing to or
        from it, while the member itself still sees its link up."""
        _ip("-n", self.switch, "link", "set", member.port, "down")

    def restore(self, member):
        _ip("-n", self.switch, "link", "set", member.port, "up")

    def exec_prefix(self, member):
        return ["ip", "netns", "exec", member.namespace]

    def join_in_child(self, member):
        """A preexec_fn that moves a child into the member's namespace."""
        return lambda: netns.setns("/run/netns/" + member.namespace)

    @contextmanager
    def entered(self, member):
        """Moves the calling thread into the member's namespace for the block."""
        own = netns.own_namespace()
        try:
            netns.setns("/run/netns/" + member.namespace)
            yield
        finally:
            try:
                netns.setns_fd(own, "back")
            finally:
                os.close(own)

    def gateway_host(self, member):
        """`member` in the shape that gateway.Gateway takes for its
        namespaces: the gateway runs there."""
        return _GatewayHost(self, member)

    def enter_for_good(self, member):
        netns.setns("/run/netns/" + member.namespace)

    def remove(self):
        for name in [member.namespace for member in self.members] + [self.switch]:
            subprocess.run(["ip", "netns", "del", name], capture_output=True)
        self.members = []
