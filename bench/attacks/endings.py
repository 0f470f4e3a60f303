"""What ends the process from outside (stop signals), and a TLS client that
asks for key exchange without forward secrecy."""

import os
import signal
import subprocess

from attacks.target import Attack


def rsa_key_exchange(target):
    results = []
    setup = target.setup
    for cipher in ("AES128-SHA", "AES256-SHA256"):
        done = subprocess.run(
            setup.namespaces.exec_prefix(setup.namespaces.gateway_ns)
            + ["openssl", "s_client", "-connect", "127.0.0.1:%d" % setup.ws_port,
               "-tls1_2", "-cipher", cipher + ":@SECLEVEL=0"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
        taken = done.returncode == 0 and "Cipher is (NONE)" not in done.stdout
        results.append("%s %s" % (cipher, "accepted" if taken else "refused"))
    return "; ".join(results)


def stop_signal(number):
    def attack(target):
        os.kill(target.pid, number)
        try:
            status = target.gateway.process.wait(10)
        except subprocess.TimeoutExpired:
            return "still running after 10 s"
        return "exit status %d" % (status if status >= 0 else 128 - status)
    return attack


def attacks(options):
    return [
        Attack("TLS 1.2 with RSA key exchange (openssl s_client)", rsa_key_exchange),
        Attack("SIGTERM", stop_signal(signal.SIGTERM)),
        Attack("SIGHUP", stop_signal(signal.SIGHUP)),
    ]
