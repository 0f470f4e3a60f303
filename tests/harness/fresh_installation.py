"""A database server as a new installation finds it, root alone on it, set
up as the operator's guide says: its snippets of "Setting up the database"
run as they stand, with the two installed paths they name pointed at this
tree's files and a settings file of the test's own.

    with FreshInstallation() as fresh:
        database = fresh.database()        # a CallDatabase on database tovo
        fresh.settings                     # PEERGATE_DB_* as the guide left them
        fresh.settings_path                # the settings file, for a gateway of its own

The server is the suite's MariaDB, started by tests/harness/mariadb.sh in a
temporary directory of its own; the mariadb client reaches it as root
through a ~/.my.cnf of the test's HOME, as `mariadb` reaches a Debian
server for root.
"""

import os
import shutil
import subprocess
import tempfile

from calldb import SCHEMA, CallDatabase
import doc_snippets
from gateway import free_port
from unit_sandbox import environment_file

_HERE = os.path.dirname(os.path.abspath(__file__))
_MARIADB_SH = os.path.join(_HERE, "mariadb.sh")
_SETTINGS_EXAMPLE = os.path.normpath(os.path.join(_HERE, "..", "..", "deploy",
                                                  "peergate.env.example"))
GUIDE = "operating.md"
SECTION = "### Setting up the database"
INSTALLED_SCHEMA = "/usr/share/peergate/schema.sql"
INSTALLED_SETTINGS = "/etc/peergate/peergate.env"


def with_setting(text, name, value):
    """The settings file's `text` as an operator leaves it who sets `name`:
    its line (commented out or not) becomes NAME=value, or one is added."""
    lines = text.splitlines()
    line = "%s=%s" % (name, value)
    for index, old in enumerate(lines):
        if old.lstrip("#").startswith(name + "="):
            lines[index] = line
            break
    else:
        lines.append(line)
    return "\n".join(lines) + "\n"


class FreshInstallation:
    def __enter__(self):
        self.workdir = tempfile.mkdtemp(prefix="peergate-fresh-db-")
        try:
            self._set_up()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _set_up(self):
        self.server_dir = os.path.join(self.workdir, "server")
        started = subprocess.run([_MARIADB_SH, "start", self.server_dir, str(free_port())],
                                 env=dict(os.environ, MARIADB_MORVA_GRANT="none"),
                                 capture_output=True, text=True, timeout=120)
        if started.returncode != 0:
            raise AssertionError("mariadb.sh start failed:\n" + started.stdout + started.stderr)
        self.root_cnf = os.path.join(self.server_dir, "root.cnf")
        home = os.path.join(self.workdir, "home")
        os.mkdir(home, 0o700)
        shutil.copy(self.root_cnf, os.path.join(home, ".my.cnf"))
        self.settings_path = os.path.join(self.workdir, "peergate.env")
        shutil.copy(_SETTINGS_EXAMPLE, self.settings_path)
        for snippet in doc_snippets.blocks(GUIDE, "sh", SECTION, count=2):
            script = snippet.replace(INSTALLED_SCHEMA, SCHEMA).replace(
                INSTALLED_SETTINGS, self.settings_path)
            done = subprocess.run(["sh", "-e", "-c", script],
                                  env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                       "HOME": home},
                                  capture_output=True, text=True, timeout=60)
            if done.returncode != 0:
                raise AssertionError("%s (%s): this snippet failed:\n%s\n%s" % (
                    GUIDE, SECTION, snippet, done.stdout + done.stderr))
        # Where this server listens, which an installation leaves at its default.
        self.set_setting("PEERGATE_DB_SOCKET", os.path.join(self.server_dir, "run", "mysqld.sock"))
        self.settings = {name: value for name, value in environment_file(self.settings_path).items()
                         if name.startswith("PEERGATE_DB_")}

    def set_setting(self, name, value):
        """Sets `name` in the settings file, as an operator edits it (with_setting)."""
        with open(self.settings_path) as source:
            text = source.read()
        with open(self.settings_path, "w") as target:
            target.write(with_setting(text, name, value))

    def sql(self, statements):
        """Runs statements on the guide's database as root; the rows as lists of strings."""
        return self.database().sql(statements)

    def root_args(self):
        return ["--defaults-file=" + self.root_cnf]

    def database(self, call_id=42):
        """The guide's database as a CallDatabase, for a call's rows."""
        return CallDatabase(self.settings["PEERGATE_DB_NAME"], call_id=call_id,
                            root_args=self.root_args(), gateway_settings=self.settings)

    def __exit__(self, *exc):
        if hasattr(self, "server_dir"):
            subprocess.run([_MARIADB_SH, "stop", self.server_dir], capture_output=True, timeout=60)
        shutil.rmtree(self.workdir, ignore_errors=True)
        return False
