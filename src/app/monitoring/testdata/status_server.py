"""A loopback HTTP server for monitoring tests.

Prints its port, then serves every request from the settings in DIR/mode.json (read on each
request): "status" (default 200), "delay" in seconds before answering, "body" (a JSON value sent
as the response). Each request adds one line "METHOD PATH USER-AGENT" to DIR/requests.log
before it is answered.
"""

import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]


def mode():
    try:
        with open(os.path.join(folder, "mode.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a", encoding="utf-8") as log:
            log.write(f"{self.command} {self.path} {self.headers.get('User-Agent', '')}\n")
        settings = mode()
        if settings.get("delay"):
            time.sleep(float(settings["delay"]))
        body = json.dumps(settings.get("body", {"ok": True})).encode()
        self.send_response(int(settings.get("status", 200)))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
