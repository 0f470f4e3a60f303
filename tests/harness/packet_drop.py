"""Makes a host silent from inside one network namespace: an nftables rule
there drops every packet to it, as a lost route or a dead firewall would,
so that connections neither succeed nor get refused but wait.

    with NamespacePair() as ns:
        drop_packets_to(ns.gateway_ns, ns.device_ip)

The rule lives in the namespace and goes with it.
"""

import subprocess

_TABLE = "peergate_test_drop"


def drop_packets_to(namespace, address):
    rules = ("table ip %s {\n"
             "  chain output { type filter hook output priority 0; ip daddr %s drop; }\n"
             "}\n" % (_TABLE, address))
    subprocess.run(["ip", "netns", "exec", namespace, "nft", "-f", "-"], input=rules,
                   text=True, check=True, capture_output=True)
