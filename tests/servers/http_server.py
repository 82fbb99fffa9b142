"""HTTP and HTTPS test server on 127.0.0.1, and a recording proxy. Routes:

  /data/N          200, Content-Length N, N pattern bytes (Content-Type application/octet-stream)
  /untyped/N       the same without a Content-Type
  /empty           200, Content-Length 0
  /unsized/N       200 without Content-Length, N pattern bytes, then the connection closes
  /cut/N/M         200, Content-Length N, only M pattern bytes, then the connection closes
  /reset/N/M       the same, but the connection is reset (RST) after the M bytes
  /reset           the request is read and the connection reset without an answer
  /stall/MS/N      nothing for MS milliseconds, then /data/N
  /garbage/K       an answer that is no HTTP: K 1 binary bytes, 2 a status that is no number,
                   3 header lines without names and a Content-Length that is no number
  /auth/N          /data/N for the Basic credentials "user" and "pa ss", else 401
  /hangup          the request is read and the connection closed without an answer
  /redirect/N      302 to /data/N
  anything else    404 with a short body

Each request is logged ("request LINE", "agent A", "headers NAME,NAME,...", and for /auth
"authorization USER" or "authorization (none)"; a password is never logged). A POST is logged
first ("content-length N", "content-type T", "body HEX") and answered as a GET of its path. A
request for an absolute URL, as clients send to a proxy, is answered for its path: the server
records what a proxy was asked.

With --tls it makes a fresh self-signed certificate and reports it as "cert HEX" (DER): for
"localhost" by default, with --cert wrong-name for another name, with --cert expired for
"localhost" but out of date since yesterday.
"""
import base64
import datetime
import http.server
import socket
import ssl
import struct
import sys
import time
import urllib.parse

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

from lifeline import Lifeline, arguments, pattern

CERTIFICATES = {
    # kind: (the name it is made out to, days from now it begins, days from now it ends)
    "good": ("localhost", -1, 2),
    "wrong-name": ("wrong.example", -1, 2),
    "expired": ("localhost", -30, -1),
}


def self_signed_context(folder, kind):
    name, begins, ends = CERTIFICATES[kind]
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(subject).issuer_name(subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now + datetime.timedelta(days=begins))
            .not_valid_after(now + datetime.timedelta(days=ends))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName(name)]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    key_path, cert_path = folder + "/key.pem", folder + "/cert.pem"
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    return context, cert.public_bytes(serialization.Encoding.DER)


GARBAGE = {
    1: b"\x00\xff\xfe garbage \x1a\x00\r\n\r\n\x80\x81",
    2: b"HTTP/1.0 2x0 Maybe\r\nContent-Length: 3\r\n\r\nabc",
    3: b"HTTP/1.0 200 OK\r\n: no name\r\n\x01\x02\x03\r\nContent-Length: many\r\n\r\nabc",
}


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
        self.lifeline.log("headers", ",".join(self.headers.keys()))
        path = urllib.parse.urlsplit(self.path).path if "://" in self.path else self.path
        parts = path.split("?")[0].strip("/").split("/")
        route, numbers = parts[0], [int(p) for p in parts[1:] if p.isdigit()]
        if route == "data" and len(numbers) == 1:
            self.answer(200, pattern(numbers[0]))
        elif route == "untyped" and len(numbers) == 1:
            self.answer(200, pattern(numbers[0]), content_type=None)
        elif route == "auth" and len(numbers) == 1:
            if self.authorized():
                self.answer(200, pattern(numbers[0]))
            else:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="hx"')
                self.send_header("Content-Length", "0")
                self.end_headers()
        elif route == "reset" and len(numbers) == 2:
            self.answer(200, pattern(numbers[1]), declared=numbers[0])
            self.reset()
        elif route == "reset":
            self.reset()
        elif route == "stall" and len(numbers) == 2:
            time.sleep(numbers[0] / 1000.0)
            self.answer(200, pattern(numbers[1]))
        elif route == "garbage" and len(numbers) == 1 and numbers[0] in GARBAGE:
            self.wfile.write(GARBAGE[numbers[0]])
            self.close_connection = True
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

    def authorized(self):
        given = self.headers.get("Authorization")
        if not given or not given.startswith("Basic "):
            self.lifeline.log("authorization", "(none)")
            return False
        user, _, password = base64.b64decode(given[6:]).decode("utf-8", "replace").partition(":")
        self.lifeline.log("authorization", user)
        return user == "user" and password == "pa ss"

    def reset(self):
        """Ends the connection with a reset (RST) instead of an orderly close."""
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def answer(self, status, body, declared=-1, content_type="application/octet-stream"):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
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
    parser.add_argument("--cert", choices=sorted(CERTIFICATES), default="good")
    options = parser.parse_args()
    lifeline = Lifeline(options.control, options.time_limit)
    Handler.lifeline = lifeline
    server = Server(("127.0.0.1", 0), Handler)
    lifeline.send("port", server.server_address[1])
    if options.tls:
        Handler.tls, der = self_signed_context(lifeline.scratch, options.cert)
        lifeline.send("cert", der.hex())
    lifeline.send("ready")
    lifeline.run_in_background()
    server.serve_forever()


if __name__ == "__main__":
    main()
