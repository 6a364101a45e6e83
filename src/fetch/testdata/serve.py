#!/usr/bin/env python3
"""A loopback HTTP server for the fetcher's tests. Prints its port, then serves:
/status/N, /redirect/N (N hops, then a document), /size/N (N bytes), /declared (a length over
16 MiB, no body), /html (JSON as text/html), /bom (a capitalised doctype after a byte-order mark
and a line feed, as text/plain), /yaml, /echo (the request's headers as JSON), /stall (headers,
then nothing), /elsewhere (a redirect to an ftp address)."""
import json
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="application/json", length=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.send_header("Connection", "close")
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("?")[0].strip("/").split("/")
        head = parts[0]
        if head == "status":
            self.answer(int(parts[1]), b'{"error": true}')
        elif head == "redirect":
            left = int(parts[1])
            if left == 0:
                self.answer(200, b'{"openapi": "3.0.0"}')
            else:
                self.send_response(302)
                self.send_header("Location", "/redirect/%d" % (left - 1))
                self.send_header("Content-Length", "0")
                self.end_headers()
        elif head == "elsewhere":
            self.send_response(302)
            self.send_header("Location", "ftp://127.0.0.1/spec.json")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif head == "size":
            self.answer(200, b"a" * int(parts[1]), "application/octet-stream")
        elif head == "declared":
            self.answer(200, b"", length=(16 << 20) + 1)
        elif head == "html":
            self.answer(200, b'{"openapi": "3.0.0"}', "text/html; charset=utf-8")
        elif head == "bom":
            self.answer(200, b"\xef\xbb\xbf\n<!DOCTYPE HTML><html></html>", "text/plain")
        elif head == "yaml":
            self.answer(200, b"openapi: 3.0.0\n", "application/yaml")
        elif head == "echo":
            self.answer(200, json.dumps(dict(self.headers.items())).encode())
        elif head == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
        else:
            self.answer(404)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
