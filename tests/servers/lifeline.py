"""The control connection between a loopback test server and the test that started it.

The test listens on 127.0.0.1 and passes its port; the server connects back, reports what the
test needs ("port N", "cert HEX", then "ready"), and sends one "log ..." line for each thing a
client did. The connection is the server's lifeline: when the test closes it (or dies), the
server exits. A time limit of its own ends it in any case.
"""
import argparse
import os
import shutil
import socket
import tempfile
import threading


def pattern(size):
    """The bytes of every sized body and file: period 65521 (a prime), every byte value, CR, LF, ^Z, NUL."""
    block = bytes(((i * 7) + (i >> 8)) & 0xFF for i in range(65521))
    whole, rest = divmod(size, len(block))
    return block * whole + block[:rest]


def arguments(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--control", type=int, required=True, help="the test's control port")
    parser.add_argument("--time-limit", type=float, default=120.0, help="seconds before the server ends itself")
    return parser


class Lifeline:
    def __init__(self, control_port, time_limit):
        self.scratch = tempfile.mkdtemp(prefix="hx-loopback-")
        self._socket = socket.create_connection(("127.0.0.1", control_port), timeout=10)
        self._socket.settimeout(None)
        self._detach_output()
        self._lock = threading.Lock()
        timer = threading.Timer(time_limit, self.end)
        timer.daemon = True
        timer.start()

    @staticmethod
    def _detach_output():
        """The test's output pipes stay the test's: a runner waiting for them to close is not held up."""
        quiet = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(quiet, fd)
        os.close(quiet)

    def send(self, *words):
        line = " ".join(str(w) for w in words).replace("\r", " ").replace("\n", " ") + "\n"
        with self._lock:
            try:
                self._socket.sendall(line.encode("utf-8", "replace"))
            except OSError:
                self.end()

    def log(self, *words):
        self.send("log", *words)

    def end(self):
        shutil.rmtree(self.scratch, ignore_errors=True)
        os._exit(0)

    def run(self):
        """Answers "sync" with "synced" (every earlier log line is then with the test) until the test hangs up."""
        pending = b""
        while True:
            try:
                data = self._socket.recv(4096)
            except OSError:
                data = b""
            if not data:
                self.end()
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line.strip() == b"sync":
                    self.send("synced")

    def run_in_background(self):
        thread = threading.Thread(target=self.run, daemon=True)
        thread.start()
