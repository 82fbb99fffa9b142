"""HTTP and HTTPS test server on 127.0.0.1. Routes:

  /data/N          200, Content-Length N, N pattern bytes
  /empty           200, Content-Length 0
  /unsized/N       200 without Content-Length, N pattern bytes, then the connection closes
  /cut/N/M         200, Content-Length N, only M pattern bytes, then the connection closes
  /hangup          the request is read and the connection closed without an answer
  /redirect/N      302 to /data/N
  anything else    404 with a short body

A POST is logged ("content-length N", "content-type T", "body HEX") and answered as a GET of its path.

With --tls it makes a fresh self-signed certificate for "localhost" and reports it as "cert HEX" (DER).
"""
import http.server
import os
import ssl
import subprocess
import sys

from lifeline import Lifeline, arguments, pattern


def self_signed_context(folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-keyout", key, "-out", cert, "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    with open(cert) as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    os.remove(key)
    return context, der


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    lifeline = None
    tls = None

    def setup(self):
        if self.tls:
            self.request = self.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.lifeline.log("request", self.requestline)
        self.lifeline.log("agent", self.headers.get("User-Agent", "(none)"))
        parts = self.path.split("?")[0].strip("/").split("/")
        route, numbers = parts[0], [int(p) for p in parts[1:] if p.isdigit()]
        if route == "data" and len(numbers) == 1:
            self.answer(200, pattern(numbers[0]))
        elif route == "empty":
            self.answer(200, b"")
        elif route == "unsized" and len(numbers) == 1:
            self.answer(200, pattern(numbers[0]), declared=None)
        elif route == "cut" and len(numbers) == 2:
            self.answer(200, pattern(numbers[1]), declared=numbers[0])
            self.close_connection = True
        elif route == "hangup":
            self.close_connection = True
        elif route == "redirect" and len(numbers) == 1:
            self.send_response(302)
            self.send_header("Location", "/data/%d" % numbers[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.answer(404, b"not here\n")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.lifeline.log("content-length", self.headers.get("Content-Length", "(none)"))
        self.lifeline.log("content-type", self.headers.get("Content-Type", "(none)"))
        self.lifeline.log("body", body.hex())
        self.do_GET()

    def answer(self, status, body, declared=-1):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if declared is not None:
            self.send_header("Content-Length", str(len(body) if declared == -1 else declared))
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def verify_request(self, request, client_address):
        Handler.lifeline.log("connect")
        return True

    def handle_error(self, request, client_address):
        Handler.lifeline.log("error", str(sys.exc_info()[1]))


def main():
    parser = arguments(__doc__)
    parser.add_argument("--tls", action="store_true")
    options = parser.parse_args()
    lifeline = Lifeline(options.control, options.time_limit)
    Handler.lifeline = lifeline
    server = Server(("127.0.0.1", 0), Handler)
    lifeline.send("port", server.server_address[1])
    if options.tls:
        Handler.tls, der = self_signed_context(lifeline.scratch)
        lifeline.send("cert", der.hex())
    lifeline.send("ready")
    lifeline.run_in_background()
    server.serve_forever()


if __name__ == "__main__":
    main()
