"""Anonymous, read-only FTP test server on 127.0.0.1 (pyftpdlib), passive and active transfers.

Files are made from --file NAME:SIZE (pattern bytes) in a scratch folder of the server's own.
Each command a client sends is logged ("command RETR x"); a password is never logged.
"""
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

from lifeline import Lifeline, arguments, pattern


class Handler(FTPHandler):
    lifeline = None

    def on_connect(self):
        self.lifeline.log("connect")

    def pre_process_command(self, line, cmd, arg):
        self.lifeline.log("command", "PASS ***" if cmd == "PASS" else line)
        super().pre_process_command(line, cmd, arg)


def main():
    parser = arguments(__doc__)
    parser.add_argument("--file", action="append", default=[], help="NAME:SIZE")
    options = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    lifeline = Lifeline(options.control, options.time_limit)
    for item in options.file:
        name, size = item.rsplit(":", 1)
        with open(os.path.join(lifeline.scratch, name), "wb") as f:
            f.write(pattern(int(size)))
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(lifeline.scratch, perm="elr")
    Handler.lifeline = lifeline
    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    lifeline.send("port", server.address[1])
    lifeline.send("ready")
    lifeline.run_in_background()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
