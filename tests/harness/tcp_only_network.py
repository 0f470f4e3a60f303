"""A browser beside the gateway on a link that carries no UDP.

Around a CallSetup's namespace pair it adds the browser's namespace, joined
to the gateway's by a link of its own:

    browser ns --browser-- gateway ns --(link)-- device ns

nftables in the browser's namespace drops every UDP packet, in and out, as
a network that lets only TCP through does: neither the gateway's UDP host
candidates nor the browser's reach the other side, and what can carry the
call is the gateway's ICE-TCP (its passive TCP candidates).
"""

import os
import subprocess

NFT = "/usr/sbin/nft"
TABLE = "peergate_test_no_udp"


def available():
    return os.access(NFT, os.X_OK)


class TcpOnlyNetwork:
    """Use as a context manager inside a CallSetup; `browser_ns` is where the
    browser runs, `ws_url` the websocket URL it dials (the gateway's address
    on the browser's link)."""

    def __init__(self, setup):
        self.setup = setup
        self.namespaces = setup.namespaces

    def __enter__(self):
        ns = self.namespaces
        self.browser_ns = ns.add_namespace("b")
        self.gateway_side_ip, self.browser_ip = ns.add_link(ns.gateway_ns, self.browser_ns,
                                                            "browser", ns.salt + 1)
        rules = """
table inet %s {
  chain input {
    type filter hook input priority filter; policy accept;
    meta l4proto udp drop
  }
  chain output {
    type filter hook output priority filter; policy accept;
    meta l4proto udp drop
  }
}
""" % TABLE
        subprocess.run(ns.exec_prefix(self.browser_ns) + [NFT, "-f", "-"], input=rules,
                       check=True, capture_output=True, text=True)
        self.ws_url = "wss://%s:%d/" % (self.gateway_side_ip, self.setup.ws_port)
        return self

    def let_udp_through(self):
        """From now on the link carries UDP too, as a network whose firewall
        was opened does."""
        subprocess.run(self.namespaces.exec_prefix(self.browser_ns)
                       + [NFT, "delete", "table", "inet", TABLE], check=True, capture_output=True)

    def __exit__(self, *exc):
        return False  # the namespace goes with the pair
