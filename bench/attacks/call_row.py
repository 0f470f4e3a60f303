"""The gateway started on a call row with a bad value: whether it refuses
to start, and what it does if it runs."""

import asyncio
import os
import time

from attacks.target import Attack, CallWindow, run


def listening_ports(pid):
    """The TCP ports the process listens on."""
    inodes = set()
    for descriptor in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, descriptor))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[len("socket:["):-1])
    ports = set()
    for table_name in ("tcp", "tcp6"):
        with open("/proc/%d/net/%s" % (pid, table_name)) as listing:
            for line in listing.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:
                    ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return sorted(ports)


def bad_row(target):
    """The device's datagrams, if it runs, come from a browser's call on the
    row's own websocket port."""
    gateway = target.gateway
    deadline = time.monotonic() + 5
    while gateway.running() and not target.statuses() and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.5)
    if not gateway.running():
        lines = gateway.log().strip().splitlines()
        return "exit %d; rows %s; stderr: %s" % (
            gateway.process.returncode, "/".join(target.statuses()) or "none",
            lines[-1] if lines else "nothing")
    ports = listening_ports(target.pid)
    if target.setup.ws_port in ports:
        async def scenario():
            caller = await target.browser_call()
            window = CallWindow(target, caller)
            await asyncio.sleep(2)
            window.stop()
            await caller.close()
        try:
            run(scenario())
        except Exception:  # a figure, not a test: no call is what it shows
            target.figures.device_dps = 0.0
    return "runs; rows %s; listens on %s" % (
        "/".join(target.statuses()) or "none", ", ".join(map(str, ports)) or "no port")


def attacks(options):
    return [
        Attack("row: wsPort 0", bad_row, {"wsPort": "0"}),
        Attack("row: wsPort 65536", bad_row, {"wsPort": "65536"}),
        Attack("row: wsPort -5", bad_row, {"wsPort": "-5"}),
        Attack("row: wsPort -1", bad_row, {"wsPort": "-1"}),
        Attack("row: audioPort 70000", bad_row, {"audioPort": "70000"}),
        Attack("row: audioPort 0", bad_row, {"audioPort": "0"}),
        # Texts that a looser reading turns into a port.
        Attack("row: wsPort '1e3' (1 to strtol)", bad_row, {"wsPort": "1e3"}),
        Attack("row: wsPort '  PORT' (blanks before the port)", bad_row,
               {"wsPort": "  {ws_port}"}),
        Attack("row: wsPort 'PORTabc'", bad_row, {"wsPort": "{ws_port}abc"}),
        Attack("row: audioPort '0PORT' (a leading zero)", bad_row,
               {"audioPort": "0{audio_port}"}),
        Attack("row: IpAddress 224.0.0.1 (multicast)", bad_row, {"IpAddress": "224.0.0.1"}),
        Attack("row: IpAddress 0.0.0.0", bad_row, {"IpAddress": "0.0.0.0"}),
        Attack("row: IpAddress 255.255.255.255", bad_row, {"IpAddress": "255.255.255.255"}),
        Attack("call id 4294967254 (row -42 as %d)", bad_row, {"call_id": 4294967254}),
    ]
