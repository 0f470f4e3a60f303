"""A LAN (lan.py) with the call database on hosts of its own, for tests and
benchmarks that hurt the database: one MariaDB server (lan_mariadb.py), or
a Galera cluster of three (galera_cluster.py); a host for the gateways and
one for the device.

    with DatabaseLan(workdir) as bed:               # or cluster=True
        database = bed.database()                   # tables, device row, account
        env = bed.db_env()                          # PEERGATE_DB_* for a gateway
        bed.lan.enter_for_good(bed.gateways)        # callers live there

The gateways' account has only the grants of docs/operating.md. On a
cluster, gateway `index` lists the nodes from node index mod 3 on
(PEERGATE_DB_HOST=a:3306,b:3306,c:3306), so that calls spread over the
nodes; the bed's own statements go through the last node.
"""

from calldb import CallDatabase
from galera_cluster import GaleraCluster
from lan import Lan
from lan_mariadb import PORT, LanMariaDB

DB_NAME = "tovo"
DB_USER = "morva"
DB_PASSWORD = "lan pw"


class DatabaseLan:
    def __init__(self, workdir, cluster=False, tag="d", timeout_s=5):
        self.workdir = workdir
        self.clustered = cluster
        self.tag = tag
        self.timeout_s = timeout_s
        self.cluster = None
        self.server = None

    def __enter__(self):
        self.lan = Lan(self.tag).__enter__()
        try:
            if self.clustered:
                self.cluster = GaleraCluster(self.lan, self.workdir).__enter__()
                self.server = self.cluster[len(self.cluster) - 1]
            else:
                self.server = LanMariaDB(self.lan, self.lan.add_member("db"),
                                         self.workdir).prepare().start()
                self.server.wait_ready()
            self.gateways = self.lan.add_member("gw")
            self.device = self.lan.add_member("dev")
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self.cluster is not None:
            self.cluster.stop()
        elif self.server is not None:
            self.server.kill()
        self.lan.remove()
        return False

    def database(self, server=None):
        """The call database, made afresh on `server` (default: the bed's)
        with the gateways' account."""
        database = CallDatabase(DB_NAME, root_args=(server or self.server).client_args())
        database.create_tables(self.device.address)
        database.grant_gateway(DB_USER, self.gateways.address, DB_PASSWORD)
        return database

    def reader(self, server):
        """The call database as `server` sees it (a cluster node)."""
        return CallDatabase(DB_NAME, root_args=server.client_args())

    def servers(self, index=0):
        """The database's servers as gateway `index` lists them."""
        if self.cluster is None:
            return [self.server]
        start = index % len(self.cluster)
        return self.cluster.nodes[start:] + self.cluster.nodes[:start]

    def db_env(self, index=0, hosts=None):
        """PEERGATE_DB_* for gateway `index`; `hosts` replaces the host list."""
        if hosts is None:
            servers = self.servers(index)
            # One server as operators name it; a list with each one's port.
            hosts = servers[0].address if len(servers) == 1 else ",".join(
                "%s:%d" % (server.address, PORT) for server in servers)
        return {"PEERGATE_DB_HOST": hosts, "PEERGATE_DB_PORT": str(PORT),
                "PEERGATE_DB_USER": DB_USER, "PEERGATE_DB_PASSWORD": DB_PASSWORD,
                "PEERGATE_DB_NAME": DB_NAME, "PEERGATE_DB_TIMEOUT": str(self.timeout_s)}
