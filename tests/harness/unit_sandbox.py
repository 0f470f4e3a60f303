#!/usr/bin/python3
"""Runs a program in the sandbox that the systemd unit gives peergate, as far
as it can be built without systemd: a test machine has no service manager to
start the unit with.

    unit_sandbox.py UNIT_FILE PROGRAM [ARGS...]
    unit_sandbox.py --installed INSTANCE UNIT_FILE EXEC_DIRECTIVE

From the unit's [Service] section it applies, in systemd's order:
ProtectSystem=strict (every mount read-only), ProtectProc= and ProcSubset=
(a /proc of its own), UMask=, the capability sets
(CapabilityBoundingSet=, AmbientCapabilities=), NoNewPrivileges=, and as one
seccomp filter SystemCallFilter= (groups expanded by systemd-analyze),
SystemCallArchitectures=native, RestrictAddressFamilies=,
RestrictNamespaces=yes and MemoryDenyWriteExecute=yes. User= becomes
`nobody`: the test machine has no service user. A call that the filter does
not allow kills the process, stricter than the unit's SystemCallErrorNumber,
so that a test sees every system call the program needs and the unit denies.
The rest of the unit (private /tmp and devices, the kernel protections) only
hides what peergate never touches and is not built here.

With --installed, on a system where the package is installed (a throwaway
root: this writes below /var/lib), it runs one of the unit's own commands
(ExecStart, ExecStopPost, ...) for the unit's instance INSTANCE as the
service manager would: with the operator's drop-ins
(/etc/systemd/system/UNIT.d/*.conf) read after the unit, as the unit's
User= and Group=, with only the unit's
Environment= and EnvironmentFile= (specifiers %i, %S and %% expanded) and
the manager's SERVICE_RESULT, EXIT_CODE and EXIT_STATUS of the caller, and
with StateDirectory= made as systemd makes it (below /var/lib, the innermost
directory the user's, with StateDirectoryMode=) and left writable under
ProtectSystem=strict, as are the paths of ReadWritePaths=. A command's "-" prefix (failure ignored) is the
caller's to honour.
"""

import ctypes
import errno
import grp
import os
import pwd
import re
import shlex
import socket
import subprocess
import sys

_libc = ctypes.CDLL(None, use_errno=True)
_CLONE_NEWNS = 0x00020000
_MS_RDONLY, _MS_NOSUID, _MS_NODEV, _MS_NOEXEC = 1, 2, 4, 8
_MS_REMOUNT, _MS_BIND, _MS_REC, _MS_PRIVATE = 32, 4096, 16384, 1 << 18
_NAMESPACE_FLAGS = 0x00020000 | 0x02000000 | 0x04000000 | 0x08000000 | 0x10000000 \
    | 0x20000000 | 0x40000000 | 0x00000080  # mnt cgroup uts ipc user pid net time
_PROT_WRITE, _PROT_EXEC = 2, 4
_SHM_EXEC = 0o100000
# systemd's %S of a system unit.
_STATE_ROOT = "/var/lib"
# Where `systemctl edit` puts a system unit's drop-ins.
_DROP_IN_ROOT = "/etc/systemd/system"
_MANAGER_VARIABLES = ("SERVICE_RESULT", "EXIT_CODE", "EXIT_STATUS")
_FAMILIES = {"AF_UNIX": socket.AF_UNIX, "AF_INET": socket.AF_INET,
             "AF_INET6": socket.AF_INET6, "AF_NETLINK": socket.AF_NETLINK}


def service_settings(unit_file, drop_ins=()):
    """The [Service] directives of the unit and then of its drop-ins:
    name -> list of values, in order."""
    settings = {}
    for path in (unit_file, *drop_ins):
        section = None
        with open(path, encoding="utf-8") as unit:
            for line in unit:
                line = line.strip()
                if line.startswith("["):
                    section = line
                elif section == "[Service]" and "=" in line and not line.startswith("#"):
                    name, value = line.split("=", 1)
                    settings.setdefault(name.strip(), []).append(value.strip())
    return settings


def installed_drop_ins(unit_file):
    """The operator's drop-ins of an installed unit (`systemctl edit`), in
    the order systemd reads them."""
    directory = os.path.join(_DROP_IN_ROOT, os.path.basename(unit_file) + ".d")
    if not os.path.isdir(directory):
        return []
    return [os.path.join(directory, name) for name in sorted(os.listdir(directory))
            if name.endswith(".conf")]


def environment_file(path):
    """The NAME=value lines of a settings file, as systemd's EnvironmentFile= reads them."""
    settings = {}
    with open(path) as source:
        for line in source:
            line = line.strip()
            if line and not line.startswith("#") and "=" in line:
                name, value = line.split("=", 1)
                settings[name] = value
    return settings


def expand_specifiers(text, instance):
    """The unit's %i, %S and %%; any other specifier is not built here."""
    def specifier(match):
        values = {"i": instance, "S": _STATE_ROOT, "%": "%"}
        if match.group(1) not in values:
            raise ValueError("specifier %%%s is not built here: %s" % (match.group(1), text))
        return values[match.group(1)]
    return re.sub(r"%(.)", specifier, text)


def unit_environment(settings, instance):
    """The environment the manager gives the unit's commands."""
    environment = {}
    for line in settings.get("Environment", []):
        for assignment in shlex.split(expand_specifiers(line, instance)):
            name, value = assignment.split("=", 1)
            environment[name] = value
    for path in settings.get("EnvironmentFile", []):
        optional = path.startswith("-")
        path = expand_specifiers(path.lstrip("-"), instance)
        if optional and not os.path.exists(path):
            continue
        environment.update(environment_file(path))
    return environment


def exec_command(line, instance):
    """The argv of an Exec*= line: its "-" prefix dropped, specifiers
    expanded, $$ a plain $, split as systemd splits it. The manager's own
    $NAME substitution is not built here."""
    line = expand_specifiers(line.lstrip("-"), instance)
    if re.search(r"\$(?!\$)", line.replace("$$", "")):
        raise ValueError("$NAME substitution is not built here: " + line)
    return shlex.split(line.replace("$$", "$"))


def state_directories(settings):
    """StateDirectory= as the paths systemd makes."""
    return [os.path.join(_STATE_ROOT, name)
            for line in settings.get("StateDirectory", []) for name in line.split()]


def make_state_directories(settings, user, group):
    mode = int(settings.get("StateDirectoryMode", ["0755"])[-1], 8)
    for path in state_directories(settings):
        os.makedirs(path, 0o755, exist_ok=True)
        os.chown(path, pwd.getpwnam(user).pw_uid, grp.getgrnam(group).gr_gid)
        os.chmod(path, mode)


def writable_again(paths):
    """What ProtectSystem=strict left read-only but the unit may write."""
    for path in paths:
        _mount(path.encode(), path, None, _MS_BIND)
        _mount(None, path, None, _MS_REMOUNT | _MS_BIND)


def _check(result, what):
    if result != 0:
        error = ctypes.get_errno()
        raise OSError(error, "%s: %s" % (what, os.strerror(error)))


def _mount(source, target, kind, flags, data=None):
    _check(_libc.mount(source, target.encode(), kind, ctypes.c_ulong(flags), data),
           "mount %s" % target)


def _syscall_groups():
    groups, current = {}, None
    listing = subprocess.run(["systemd-analyze", "syscall-filter"], capture_output=True,
                             text=True, check=True).stdout
    for line in listing.splitlines():
        if line.startswith("@"):
            current = groups.setdefault(line.strip(), [])
        elif current is not None and line.strip() and not line.strip().startswith("#"):
            current.append(line.strip())
    return groups


def _expand(names, groups):
    calls = set()
    for name in names:
        if name.startswith("@"):
            calls |= _expand(groups[name], groups)
        else:
            calls.add(name)
    return calls


def allowed_syscalls(filters):
    """The calls that SystemCallFilter= lines leave allowed: the first line
    without ~ is the allow list, lines with ~ take calls away."""
    groups = _syscall_groups()
    allowed = set()
    for line in filters:
        if line.startswith("~"):
            allowed -= _expand(line[1:].split(), groups)
        else:
            allowed |= _expand(line.split(), groups)
    return allowed


def read_only_mounts():
    """ProtectSystem=strict: everything read-only but the API file systems."""
    with open("/proc/self/mountinfo") as mounts:
        points = [line.split()[4] for line in mounts]
    for point in sorted(set(points), key=len):
        if point.split("/")[1] in ("proc", "sys", "dev"):
            continue
        point = point.replace("\\040", " ")
        try:
            _mount(None, point, None, _MS_REMOUNT | _MS_BIND | _MS_RDONLY)
        except OSError as error:
            if error.errno not in (errno.EINVAL, errno.ENOENT, errno.EACCES):
                raise


def own_proc(settings):
    options = []
    if "ProtectProc" in settings:
        options.append("hidepid=" + settings["ProtectProc"][-1])
    if "ProcSubset" in settings:
        options.append("subset=" + settings["ProcSubset"][-1])
    if options:
        _mount(b"proc", "/proc", b"proc", _MS_NOSUID | _MS_NODEV | _MS_NOEXEC,
               ",".join(options).encode())


def seccomp_filter(settings):
    import seccomp  # Debian's python3-seccomp
    kill = seccomp.KILL_PROCESS
    rules = seccomp.SyscallFilter(defaction=kill)
    calls = allowed_syscalls(settings.get("SystemCallFilter", ["@default @system-service"]))
    special = {"socket", "clone", "clone3", "unshare", "setns", "mmap", "mprotect",
               "pkey_mprotect", "shmat"}
    for call in sorted(calls - special):
        try:
            rules.add_rule(seccomp.ALLOW, call)
        except (RuntimeError, ValueError):
            pass  # not a call of this architecture
    families = settings.get("RestrictAddressFamilies", [" ".join(_FAMILIES)])[-1].split()
    for family in families:
        rules.add_rule(seccomp.ALLOW, "socket", seccomp.Arg(0, seccomp.EQ, _FAMILIES[family]))
    # systemd answers a family outside the list with EAFNOSUPPORT.
    for other in set(_FAMILIES) - set(families):
        rules.add_rule(seccomp.ERRNO(errno.EAFNOSUPPORT), "socket",
                       seccomp.Arg(0, seccomp.EQ, _FAMILIES[other]))
    if settings.get("RestrictNamespaces", ["no"])[-1] == "yes":
        rules.add_rule(seccomp.ALLOW, "clone",
                       seccomp.Arg(0, seccomp.MASKED_EQ, _NAMESPACE_FLAGS, 0))
        # Its flags sit in memory the filter cannot read: the C library then
        # falls back to clone, as it does under systemd.
        rules.add_rule(seccomp.ERRNO(errno.ENOSYS), "clone3")
    else:
        for call in ("clone", "clone3", "unshare", "setns"):
            rules.add_rule(seccomp.ALLOW, call)
    wx = _PROT_WRITE | _PROT_EXEC
    if settings.get("MemoryDenyWriteExecute", ["no"])[-1] == "yes":
        for prot in (0, _PROT_WRITE, _PROT_EXEC):
            rules.add_rule(seccomp.ALLOW, "mmap", seccomp.Arg(2, seccomp.MASKED_EQ, wx, prot))
        for call in ("mprotect", "pkey_mprotect"):
            rules.add_rule(seccomp.ALLOW, call,
                           seccomp.Arg(2, seccomp.MASKED_EQ, _PROT_EXEC, 0))
        rules.add_rule(seccomp.ALLOW, "shmat", seccomp.Arg(2, seccomp.MASKED_EQ, _SHM_EXEC, 0))
    else:
        for call in ("mmap", "mprotect", "pkey_mprotect", "shmat"):
            rules.add_rule(seccomp.ALLOW, call)
    # SystemCallArchitectures=native: the filter allows the native
    # architecture only, which is libseccomp's default.
    return rules


def capabilities(settings, user=None):
    """setpriv's arguments for the unit's capability sets and user: `user`
    (with Group=), or nobody."""
    def names(directive):
        values = " ".join(settings.get(directive, [])).split()
        return ",".join("+" + value.lower().replace("cap_", "") for value in values)
    bounding, ambient = names("CapabilityBoundingSet"), names("AmbientCapabilities")
    if user is None:
        args = ["--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    else:
        args = ["--reuid=" + user, "--regid=" + settings.get("Group", [user])[-1],
                "--init-groups"]
    args += ["--bounding-set=-all" + ("," + bounding if bounding else "")]
    if ambient:
        args += ["--inh-caps=-all," + ambient, "--ambient-caps=-all," + ambient]
    if settings.get("NoNewPrivileges", ["no"])[-1] == "yes":
        args.append("--no-new-privs")
    return args


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--filtered":
        # The second stage, as the service user: the filter comes last.
        settings = service_settings(sys.argv[2])
        seccomp_filter(settings).load()
        os.execv(sys.argv[3], sys.argv[3:])
    user, environment, writable = None, dict(os.environ), []
    if len(sys.argv) == 5 and sys.argv[1] == "--installed":
        instance, unit_file, directive = sys.argv[2:]
        settings = service_settings(unit_file, installed_drop_ins(unit_file))
        command = exec_command(settings[directive][0], instance)
        user = settings["User"][-1]
        make_state_directories(settings, user, settings.get("Group", [user])[-1])
        writable = state_directories(settings) + [
            path for line in settings.get("ReadWritePaths", []) for path in line.split()]
        environment = unit_environment(settings, instance)
        environment.update({name: os.environ[name] for name in _MANAGER_VARIABLES
                            if name in os.environ})
    elif len(sys.argv) >= 3 and not sys.argv[1].startswith("-"):
        unit_file, command = sys.argv[1], sys.argv[2:]
        settings = service_settings(unit_file)
    else:
        sys.exit("usage: unit_sandbox.py UNIT_FILE PROGRAM [ARGS...]\n"
                 "       unit_sandbox.py --installed INSTANCE UNIT_FILE EXEC_DIRECTIVE")
    _check(_libc.unshare(_CLONE_NEWNS), "unshare")
    _mount(None, "/", None, _MS_REC | _MS_PRIVATE)
    if settings.get("ProtectSystem", ["no"])[-1] == "strict":
        read_only_mounts()
        writable_again(writable)
    own_proc(settings)
    if "UMask" in settings:
        os.umask(int(settings["UMask"][-1], 8))
    os.execve("/usr/bin/setpriv", ["setpriv", *capabilities(settings, user), "--",
                                   "/usr/bin/python3", os.path.abspath(__file__), "--filtered",
                                   unit_file, *command], environment)


if __name__ == "__main__":
    main()
