"""A throwaway copy of this machine's root filesystem, for tests that install
packages, add accounts, write below /etc or run an installed service.

The copy is an overlay: this machine's / underneath, read-only, and a
directory of the test's own on top that takes every change. It is mounted
once, in a mount namespace of its own with a fresh /dev, /proc, /run and
/tmp, which a holder process keeps for as long as the root is open; each
command enters that namespace and is chrooted into the copy, so nothing it
does reaches this machine, and two tests (or two runs of the suite) at once
each see only their own changes. The changes last from one command to the
next, and commands may run side by side (`start`), until the root is
closed; then they are deleted. /run has no systemd in it, so package
scripts leave the machine's service manager alone.

    with ThrowawayRoot(visible=[workdir]) as root:
        root.run("apt-get", "install", "-y", "./peergate.deb", cwd=workdir)
        root.stat("/etc/peergate")
        service = root.start("/usr/bin/peergate", "42")    # a Popen

Needs root (mounts), and /usr and /var on the root filesystem (they are all
the overlay shows).
"""

import os
import shlex
import select
import shutil
import subprocess
import tempfile

# The holder: the mounts, then the chroot, where it says it is ready and
# waits for its end. $1 is the root's own directory, $2 the folders that stay
# visible (newline-separated).
_HOLD = r"""
set -e
top=$1 visible=$2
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
exec chroot "$merged" /bin/sh -c 'echo ready; exec sleep infinity'
"""
_HOLDER_READY_S = 30


class ThrowawayRoot:
    """`visible`: folders of this machine that commands see at the same path
    (writable; the rest of /tmp is empty inside)."""

    def __init__(self, visible=(), env=None):
        self.visible = [os.path.abspath(folder) for folder in visible]
        self.env = dict(os.environ if env is None else env)
        self.top = tempfile.mkdtemp(prefix="peergate-root-")
        self.holder = None
        try:
            for folder in ("/usr", "/var"):
                if os.stat(folder).st_dev != os.stat("/").st_dev:
                    raise RuntimeError("a throwaway root needs %s on the root filesystem" % folder)
            for part in ("upper", "work", "merged"):
                os.mkdir(os.path.join(self.top, part))
            self._hold()
        except BaseException:
            self.close()
            raise

    def _hold(self):
        self.holder = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", _HOLD, "hold",
             self.top, "\n".join(self.visible)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        readable, _, _ = select.select([self.holder.stdout], [], [], _HOLDER_READY_S)
        if not readable or self.holder.stdout.readline() != "ready\n":
            self.holder.kill()
            raise RuntimeError("the throwaway root was not mounted:\n" + self.holder.stderr.read())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Ends the holder (commands still running inside keep the mounts
        until they end) and deletes the changes."""
        if self.holder is not None:
            self.holder.kill()
            self.holder.wait()
            self.holder.stdout.close()
            self.holder.stderr.close()
            self.holder = None
        shutil.rmtree(self.top, ignore_errors=True)

    def _inside(self, args, cwd):
        command = list(args)
        if cwd is not None:
            command = ["/bin/sh", "-c", 'cd "$1" && shift && exec "$@"', "sh", cwd] + command
        return ["nsenter", "--target", str(self.holder.pid), "--mount", "--root", "--wd",
                "--"] + command

    def run(self, *args, cwd=None, env=None, input=None, timeout=240):
        """Runs args inside (with `env`, or the root's); returns the
        CompletedProcess (text output)."""
        return subprocess.run(self._inside(args, cwd), capture_output=True, text=True,
                              env=self.env if env is None else env, input=input,
                              timeout=timeout)

    def start(self, *args, cwd=None, env=None, stdout=None, stderr=None):
        """Starts args inside, beside whatever else runs there; returns the
        Popen. The process is args' own (nsenter execs it), so its signals
        and exit status are the program's."""
        return subprocess.Popen(self._inside(args, cwd), env=self.env if env is None else env,
                                stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)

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

    def read(self, path):
        return self.check("cat", path).stdout

    def stat(self, path):
        """(permission bits, owner name, group name) of path inside."""
        mode, owner, group = self.check("stat", "-c", "%a %U %G", path).stdout.split()
        return int(mode, 8), owner, group

    def write(self, path, text):
        self.check("/bin/sh", "-c", 'cat > "$1"', "sh", path, input=text)
