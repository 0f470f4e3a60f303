"""The operator's guide's haproxy recipe ("Running on a cluster") as
written: its set-up lines run in a mount namespace of their own (tmpfs over
/usr/local/lib, /etc/haproxy and /usr/share/doc, the examples where the
package puts them), with a umask that leaves new files world-readable and
chmod doing nothing, so that only what the lines themselves do counts.
They must install the check program, leave the check's password readable by
haproxy alone from the start, and give haproxy a configuration it takes;
the check program must give up on a node before haproxy kills it.

    /usr/bin/python3 haproxy_recipe_test.py [unittest args]   (root)
"""

import os
import re
import subprocess
import unittest

from galera_proxy import CHECK, CONFIG, PROXY_USER, RECIPE_DIR, available
from log_lines import SOURCE_ROOT

GUIDE = os.path.join(SOURCE_ROOT, "docs", "operating.md")
SECTION = "**haproxy in front of the cluster**"
EXAMPLES = "/usr/share/doc/peergate/examples/haproxy"
CHECK_FILE = "/etc/haproxy/galera-check.cnf"
# What needs the network or a cluster node.
SKIPPED = ("apt-get ", "mariadb ")


def set_up_lines():
    """The guide's set-up block after SECTION, as a shell script."""
    with open(GUIDE) as guide:
        text = guide.read()
    after = text[text.index(SECTION):]
    block = re.search(r"\n\n((?:    .*\n)+)", after).group(1)
    return [line[4:] for line in block.splitlines()
            if not line[4:].startswith(SKIPPED)]


class HaproxyRecipeTest(unittest.TestCase):

    def test_the_guides_lines_install_the_check_keep_its_password_private_and_haproxy_takes_it(self):
        why_not = available()
        if why_not:
            self.skipTest(why_not)
        inspect = ("stat -c '%a %U' /usr/local/lib/haproxy/galera-node-ready " + CHECK_FILE
                   + "; cat " + CHECK_FILE
                   + "; haproxy -c -f /etc/haproxy/haproxy.cfg >/dev/null && echo config taken")
        script = "\n".join([
            "set -e",
            "mount -t tmpfs none /usr/local/lib",
            "mount -t tmpfs none /etc/haproxy",
            "mount -t tmpfs none /usr/share/doc",
            "mkdir -p " + EXAMPLES,
            "cp %s/* %s/" % (RECIPE_DIR, EXAMPLES),
            "umask 022",
            "chmod() { :; }",
        ] + set_up_lines() + ["unset -f chmod", inspect])
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                               script], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            "755 root", "600 " + PROXY_USER,
            "[client]", "user = galera_check", "password = SECRET",
            "config taken"])

    def test_the_check_gives_up_on_a_node_before_haproxy_kills_it(self):
        with open(CONFIG) as config:
            inter_s = float(re.search(r"default-server inter (\d+)s", config.read()).group(1))
        with open(CHECK) as check:
            own_s = int(re.search(r"--connect-timeout=(\d+)", check.read()).group(1))
        self.assertLessEqual(own_s, inter_s)


if __name__ == "__main__":
    unittest.main()
