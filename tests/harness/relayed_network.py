"""A browser that is not on the gateway's network, and a TURN server that
both can reach.

Around a CallSetup's namespace pair it adds three namespaces:

    browser ns --inside-- router ns --gwlan-- gateway ns --(link)-- device ns
                              |
                           turnlan
                              |
                          turn ns (coturn)

The router forwards between the three and masquerades what comes from the
browser, as a home router does: nothing gets in to the browser but answers
to what it sent. Of the browser's traffic to the gateway's host it lets
through only TCP to the websocket port (the signalling): no UDP and no other
TCP, so neither the gateway's host candidates nor its ICE-TCP candidates can
be reached, and the browser's own address is unknown to the gateway. What can carry the call is the TURN server: the browser reaches it
through the masquerade, and it reaches the gateway.
"""

import os
import socket
import subprocess
import sys
import time

import child_process

TURNSERVER = "/usr/bin/turnserver"
NFT = "/usr/sbin/nft"
TURN_PORT = 3478
TURN_REALM = "peergate.test"


def available():
    return os.access(TURNSERVER, os.X_OK) and os.access(NFT, os.X_OK)


def _run(*command):
    subprocess.run(command, check=True, capture_output=True, text=True)


class RelayedNetwork:
    """Use as a context manager inside a CallSetup; `browser_ns` is where the
    browser runs, `turn_ip` the TURN server's address."""

    def __init__(self, setup):
        self.setup = setup
        self.namespaces = setup.namespaces

    def __enter__(self):
        ns = self.namespaces
        self.router_ns = ns.add_namespace("r")
        self.browser_ns = ns.add_namespace("b")
        self.turn_ns = ns.add_namespace("t")
        router_inside, self.browser_ip = ns.add_link(self.router_ns, self.browser_ns,
                                                     "inside", ns.salt + 1)
        router_gateway_side, self.gateway_lan_ip = ns.add_link(self.router_ns, ns.gateway_ns,
                                                               "gwlan", ns.salt + 2)
        router_turn_side, self.turn_ip = ns.add_link(self.router_ns, self.turn_ns,
                                                     "turnlan", ns.salt + 3)
        _run("ip", "-n", self.browser_ns, "route", "add", "default", "via", router_inside)
        _run("ip", "-n", self.turn_ns, "route", "add", "default", "via", router_turn_side)
        # The gateway's host reaches the TURN server, and nothing else of the
        # outside: the browser's own address stays unknown to it.
        _run("ip", "-n", ns.gateway_ns, "route", "add", self.turn_ip, "via", router_gateway_side)
        _run("ip", "netns", "exec", self.router_ns, "sysctl", "-q", "-w", "net.ipv4.ip_forward=1")
        gateway_addresses = "{ %s, %s }" % (ns.gateway_ip, self.gateway_lan_ip)
        rules = """
table ip nat {
  chain postrouting {
    type nat hook postrouting priority srcnat; policy accept;
    iifname "inside" oifname != "inside" masquerade
  }
}
table ip filter {
  chain forward {
    type filter hook forward priority filter; policy accept;
    oifname "inside" ct state != { established, related } drop
    iifname "inside" ip daddr %s tcp dport %d accept
    iifname "inside" ip daddr %s meta l4proto { udp, tcp } drop
  }
}
""" % (gateway_addresses, self.setup.ws_port, gateway_addresses)
        subprocess.run(["ip", "netns", "exec", self.router_ns, NFT, "-f", "-"], input=rules,
                       check=True, capture_output=True, text=True)
        # The websocket URL the browser dials: the gateway's address on the
        # router's side, which it reaches through the masquerade.
        self.ws_url = "wss://%s:%d/" % (self.gateway_lan_ip, self.setup.ws_port)
        return self

    def __exit__(self, *exc):
        return False  # the namespaces go with the pair


class TurnServer:
    """coturn in the TURN namespace, on TURN_PORT (UDP and TCP), relaying from
    its own address. Credentials: `secret` for time-limited ones (the REST
    convention), or `users` ({name: password}) for fixed ones."""

    def __init__(self, network, workdir, secret=None, users=None):
        self.network = network
        self.config_path = os.path.join(workdir, "turnserver.conf")
        self.log_path = os.path.join(workdir, "turnserver.log")
        lines = ["listening-ip=%s" % network.turn_ip, "relay-ip=%s" % network.turn_ip,
                 "listening-port=%d" % TURN_PORT, "realm=%s" % TURN_REALM, "fingerprint",
                 "no-tls", "no-dtls", "no-cli", "no-multicast-peers", "simple-log",
                 "log-file=stdout", "pidfile=%s" % os.path.join(workdir, "turnserver.pid"),
                 "userdb=%s" % os.path.join(workdir, "turndb"), "min-port=49152",
                 "max-port=49407"]
        if secret is not None:
            lines += ["use-auth-secret", "static-auth-secret=%s" % secret]
        else:
            lines += ["lt-cred-mech"] + ["user=%s:%s" % item for item in (users or {}).items()]
        with open(self.config_path, "w") as out:
            out.write("\n".join(lines) + "\n")
        os.chmod(self.config_path, 0o600)
        self.process = None

    @property
    def url(self):
        return "turn:%s:%d" % (self.network.turn_ip, TURN_PORT)

    @property
    def stun_url(self):
        return "stun:%s:%d" % (self.network.turn_ip, TURN_PORT)

    def __enter__(self):
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", self.network.turn_ns, TURNSERVER, "-c", self.config_path],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log, start_new_session=True)
        try:
            self._wait_until_it_answers()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def _wait_until_it_answers(self, timeout=10):
        """Until a STUN binding request gets an answer (RFC 5389: type 1,
        no attributes, the magic cookie, a transaction id)."""
        request = b"\x00\x01\x00\x00\x21\x12\xa4\x42" + os.urandom(12)
        with self.network.namespaces.entered(self.network.turn_ns):
            probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        with probe:
            probe.settimeout(0.1)
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if self.process.poll() is not None:
                    break
                probe.sendto(request, (self.network.turn_ip, TURN_PORT))
                try:
                    if probe.recv(2048)[8:20] == request[8:20]:
                        return
                except socket.timeout:
                    pass
        raise AssertionError("turnserver does not answer STUN:\n" + self.log_tail())

    def __exit__(self, kind, *_):
        child_process.terminate(self.process, grace_s=5)
        self._log.close()
        if kind is not None:
            print("--- turnserver log tail ---\n%s" % self.log_tail())
        return False

    def log(self):
        with open(self.log_path, "rb") as stream:
            return stream.read().decode("utf-8", "replace")

    def log_tail(self, lines=30):
        return "\n".join(self.log().splitlines()[-lines:])
