"""A MariaDB Galera cluster from Debian's packages (mariadb-server,
galera-4, rsync), each node a server of its own on a test LAN (lan.py,
lan_mariadb.py).

    with Lan("c") as lan, GaleraCluster(lan, workdir, nodes=3) as cluster:
        cluster[0].sql("SELECT 1")
        cluster[1].kill(); cluster[1].start(); cluster.wait_synced(1)

The first node bootstraps the cluster, the others join it with a state
transfer by rsync. Galera's own timing (evs.suspect_timeout and the rest)
stays at its defaults, as an operator's cluster has it.

`available()` says whether this machine can run one; a test that cannot
reports itself skipped.
"""

import os
import shutil
import subprocess

from lan_mariadb import LanMariaDB, server_user_available

PROVIDER = "/usr/lib/galera/libgalera_smm.so"
CLUSTER_NAME = "peergate_test"

_GALERA_CONFIG = """binlog_format = ROW
default_storage_engine = InnoDB
innodb_autoinc_lock_mode = 2
wsrep_on = ON
wsrep_provider = {provider}
wsrep_cluster_name = {cluster}
wsrep_cluster_address = gcomm://{peers}
wsrep_node_address = {address}
wsrep_node_name = {name}
wsrep_sst_method = rsync
wsrep_sst_receive_address = {address}:4444
wsrep_provider_options = "gcache.size=16M; ist.recv_addr={address}:4568"
"""


def available():
    """None when a cluster can be started here, else why not."""
    if not os.path.exists(PROVIDER):
        return "galera-4 is not installed (%s)" % PROVIDER
    for program in ("mariadbd", "mariadb-install-db", "rsync", "mariadb"):
        if shutil.which(program) is None:
            return "%s is not installed" % program
    if not server_user_available():
        return "no mysql user (mariadb-server makes it)"
    return None


def synced(node):
    """Part of the primary component, synced and taking queries."""
    if not node.running():
        return False
    try:
        return (node.status("wsrep_local_state_comment") == "Synced"
                and node.status("wsrep_ready") == "ON"
                and node.status("wsrep_cluster_status") == "Primary")
    except (RuntimeError, subprocess.TimeoutExpired):
        return False


class GaleraCluster:
    """`nodes` Galera nodes, each a new member of `lan`."""

    def __init__(self, lan, workdir, nodes=3):
        self.lan = lan
        members = [lan.add_member("db%d" % (i + 1)) for i in range(nodes)]
        peers = ",".join(member.address for member in members)
        self.nodes = [
            LanMariaDB(lan, member, workdir, name="node%d" % (i + 1),
                       extra_config=_GALERA_CONFIG.format(
                           provider=PROVIDER, cluster=CLUSTER_NAME, peers=peers,
                           address=member.address, name="node%d" % (i + 1)))
            for i, member in enumerate(members)]

    def __enter__(self):
        try:
            for node in self.nodes:
                node.prepare()
            self.nodes[0].start("--wsrep-new-cluster")
            self.wait_synced(0)
            # One joiner at a time: the donor serves one state transfer.
            for index in range(1, len(self.nodes)):
                self.nodes[index].start()
                self.wait_synced(index)
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def stop(self):
        for node in self.nodes:
            node.kill()

    def __getitem__(self, index):
        return self.nodes[index]

    def __len__(self):
        return len(self.nodes)

    def wait_synced(self, index, timeout=120):
        node = self.nodes[index]
        node.wait_until(lambda: synced(node), "synced", timeout)

    def wait_cluster_size(self, index, size, timeout=60):
        """Waits until node `index` sees `size` members in its component."""
        node = self.nodes[index]

        def seen():
            try:
                return node.status("wsrep_cluster_size") == str(size)
            except (RuntimeError, subprocess.TimeoutExpired):
                return False
        node.wait_until(seen, "in a component of %d" % size, timeout)

    def addresses(self):
        return [node.address for node in self.nodes]
