"""Makes a host silent from inside one network namespace: an nftables rule
there drops every packet to it, as a lost route or a dead firewall would,
so that connections neither succeed nor get refused but wait.

    with NamespacePair() as ns:
        drop_packets_to(ns.gateway_ns, ns.device_ip)
        drop_packets_to(ns.gateway_ns, ns.gateway_ip, but_tcp_port=ws_port)

With `but_tcp_port`, connections to that TCP port still get through, as a
firewall that opens one port lets them: the replies of a connection it let
through too.

The rules live in the namespace and go with it, or with stop_dropping.
"""

import re
import subprocess

_TABLE = "peergate_test_drop"


def drop_packets_to(namespace, address, but_tcp_port=None):
    allowed = ""
    if but_tcp_port is not None:
        allowed = ("    ct state established,related accept\n"
                   "    ip daddr %s tcp dport %d accept\n" % (address, but_tcp_port))
    table = _TABLE if but_tcp_port is None else "%s_but_%d" % (_TABLE, but_tcp_port)
    rules = ("table ip %s {\n"
             "  chain output {\n"
             "    type filter hook output priority 0;\n"
             "%s"
             "    ip daddr %s drop\n"
             "  }\n"
             "}\n" % (table, allowed, address))
    subprocess.run(["ip", "netns", "exec", namespace, "nft", "-f", "-"], input=rules,
                   text=True, check=True, capture_output=True)


def stop_dropping(namespace):
    """Takes the rules of drop_packets_to in `namespace` out again: the hosts
    answer anew, and what TCP still retransmits gets through."""
    listing = subprocess.run(["ip", "netns", "exec", namespace, "nft", "list", "tables"],
                             check=True, capture_output=True, text=True).stdout
    for table in re.findall(r"^table ip (%s(?:_but_\d+)?)$" % _TABLE, listing, re.M):
        subprocess.run(["ip", "netns", "exec", namespace, "nft", "delete", "table", "ip", table],
                       check=True, capture_output=True)
