"""A TCP port in one network namespace that leads to a server in the test's
own namespace: lets a program inside a test namespace reach the throwaway
database, which listens on loopback only.

    with TcpForwarder(ns, ns.device_ns, ns.device_ip, 3306, ("127.0.0.1", 33061)):
        ...

Connections are made on demand and copied both ways by threads; everything
ends with the block.
"""

import socket
import threading


class TcpForwarder:
    def __init__(self, namespaces, namespace, address, port, target):
        self._namespaces = namespaces
        self._namespace = namespace
        self._address = (address, port)
        self._target = target
        self._listener = None
        self._sockets = []
        self._lock = threading.Lock()

    def __enter__(self):
        with self._namespaces.entered(self._namespace):
            self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(self._address)
        self._listener.listen(8)
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def __exit__(self, *exc):
        with self._lock:
            sockets, self._sockets = [self._listener] + self._sockets, []
        for sock in sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        return False

    def _accept(self):
        while True:
            try:
                inside, _ = self._listener.accept()
            except OSError:
                return  # closed
            try:
                with self._namespaces.entered(None):
                    outside = socket.create_connection(self._target)
            except OSError:
                inside.close()
                continue
            with self._lock:
                self._sockets += [inside, outside]
            for source, sink in ((inside, outside), (outside, inside)):
                threading.Thread(target=self._copy, args=(source, sink), daemon=True).start()

    @staticmethod
    def _copy(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass
