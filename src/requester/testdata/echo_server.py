#!/usr/bin/env python3
"""A loopback HTTP/1.1 server for the requester's tests: it answers with what it received.

Usage: echo_server.py [CERT KEY]  -- prints the port it listens on, then serves until killed.

  /echo...           200, JSON {"method", "target", "headers": [[name, value]...], "body"}
  /hop/N?...         302 (or ?code=C) to /hop/N-1 with the same query; /hop/0 echoes
  /to?code=C&url=U   C with Location U
  /big?size=N        N bytes; X-Sha256 holds their digest
  /gzip              a gzip-coded JSON body, whatever was offered
  /reset             the head and part of the body, then a reset connection
  /stall             the head and part of the body, then nothing more for a minute
  /long-line?in=P    one line of 1 MiB: P is status, header or location
"""

import gzip
import hashlib
import json
import socket
import ssl
import struct
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def received(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        return {
            "method": self.command,
            "target": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("latin-1"),
        }

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    # A 200 that promises 100,000 bytes and sends the first 1,000 of them.
    def send_part_of_body(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", "100000")
        self.end_headers()
        self.wfile.write(b"x" * 1000)
        self.wfile.flush()

    def handle_any(self):
        seen = self.received()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path.startswith("/hop/"):
            left = int(url.path[len("/hop/"):])
            if left > 0:
                target = "/hop/%d" % (left - 1) + ("?" + url.query if url.query else "")
                self.send(int(query.get("code", "302")), b"moved", [("Location", target)])
                return
        if url.path == "/to":
            self.send(int(query.get("code", "302")), b"", [("Location", query["url"])])
            return
        if url.path == "/big":
            data = bytes(i % 251 for i in range(int(query["size"])))
            self.send(200, data, [("Content-Type", "application/octet-stream"),
                                  ("X-Sha256", hashlib.sha256(data).hexdigest())])
            return
        if url.path == "/gzip":
            body = json.dumps(seen).encode()
            self.send(200, gzip.compress(body), [("Content-Type", "application/json"),
                                                 ("Content-Encoding", "gzip")])
            return
        if url.path == "/reset":
            self.send_part_of_body()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        if url.path == "/stall":
            self.send_part_of_body()
            time.sleep(60)
            self.close_connection = True
            return
        if url.path == "/long-line":
            long = b"x" * (1 << 20)
            head = {
                "status": b"HTTP/1.1 200 " + long + b"\r\n",
                "header": b"HTTP/1.1 200 OK\r\nX-Long: " + long + b"\r\n",
                "location": b"HTTP/1.1 302 Found\r\nLocation: /" + long + b"\r\n",
            }[query["in"]]
            try:
                self.wfile.write(head + b"Content-Length: 0\r\n\r\n")
            except OSError:
                pass  # the client gave up on the line
            self.close_connection = True
            return
        self.send(200, json.dumps(seen).encode(), [("Content-Type", "application/json")])

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
