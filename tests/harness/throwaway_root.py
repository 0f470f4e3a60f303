"""A throwaway copy of this machine's root filesystem, for tests that install
packages, add accounts or write below /etc.

The copy is an overlay: this machine's / underneath, read-only, and a
directory of the test's own on top that takes every change. Each command
runs chrooted into it, in a mount namespace of its own with a fresh /dev,
/proc, /run and /tmp, so nothing it does reaches this machine, and two
tests (or two runs of the suite) at once each see only their own changes.
The changes last from one command to the next until the root is closed; then
they are deleted. /run has no systemd in it, so package scripts leave the
machine's service manager alone.

    with ThrowawayRoot(visible=[workdir]) as root:
        root.run("apt-get", "install", "-y", "./peergate.deb", cwd=workdir)
        root.stat("/etc/peergate")

Needs root (mounts), and /usr and /var on the root filesystem (they are all
the overlay shows).
"""

import os
import shlex
import shutil
import subprocess
import tempfile

# Mounts every command starts with, then the chroot: $1 is the root's own
# directory, $2 the folders that stay visible (newline-separated), the rest
# the command.
_ENTER = r"""
set -e
top=$1 visible=$2; shift 2
merged=$top/merged
mount -t overlay overlay -o "lowerdir=/,upperdir=$top/upper,workdir=$top/work" "$merged"
mount --rbind /dev "$merged/dev"
mount -t proc proc "$merged/proc"
mount -t tmpfs -o mode=0755 tmpfs "$merged/run"
mount -t tmpfs -o mode=1777 tmpfs "$merged/tmp"
printf '%s\n' "$visible" | while IFS= read -r folder; do
  [ -n "$folder" ] || continue
  mkdir -p "$merged$folder"
  mount --bind "$folder" "$merged$folder"
done
exec chroot "$merged" "$@"
"""


class ThrowawayRoot:
    """`visible`: folders of this machine that commands see at the same path
    (writable; the rest of /tmp is empty inside)."""

    def __init__(self, visible=(), env=None):
        self.visible = [os.path.abspath(folder) for folder in visible]
        self.env = dict(os.environ if env is None else env)
        self.top = tempfile.mkdtemp(prefix="peergate-root-")
        for part in ("upper", "work", "merged"):
            os.mkdir(os.path.join(self.top, part))
        for folder in ("/usr", "/var"):
            if os.stat(folder).st_dev != os.stat("/").st_dev:
                self.close()
                raise RuntimeError("a throwaway root needs %s on the root filesystem" % folder)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def run(self, *args, cwd=None, input=None, timeout=240):
        """Runs args inside; returns the CompletedProcess (text output)."""
        command = list(args)
        if cwd is not None:
            command = ["/bin/sh", "-c", 'cd "$1" && shift && exec "$@"', "sh", cwd] + command
        return subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", _ENTER, "enter",
             self.top, "\n".join(self.visible)] + command,
            capture_output=True, text=True, env=self.env, input=input, timeout=timeout)

    def check(self, *args, **kwargs):
        """As run, but a command that fails raises with its output."""
        done = self.run(*args, **kwargs)
        if done.returncode != 0:
            raise AssertionError("in the throwaway root, %s exited with %d:\n%s%s" % (
                shlex.join(args), done.returncode, done.stdout, done.stderr))
        return done

    def exists(self, path):
        return self.run("test", "-e", path).returncode == 0

    def is_file(self, path):
        return self.run("test", "-f", path).returncode == 0

    def stat(self, path):
        """(permission bits, owner name, group name) of path inside."""
        mode, owner, group = self.check("stat", "-c", "%a %U %G", path).stdout.split()
        return int(mode, 8), owner, group

    def write(self, path, text):
        self.check("/bin/sh", "-c", 'cat > "$1"', "sh", path, input=text)
