# A loopback API for the chain tests: prints its port and appends each request line (with its
# Authorization header) to the file named by its argument. POST /login gives a token; /items
# wants it as a bearer token and echoes it back in X-Seen-Auth; /flaky answers 401 once.
import http.server
import json
import sys
import threading

log = open(sys.argv[1], "a", encoding="latin-1")
TOKEN = "tok-Secret-7f3a"
lock = threading.Lock()
flaky = {"failed": False}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def reply(self, status, payload, extra=None):
        out = json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out)))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(out)

    def answer(self):
        size = int(self.headers.get("Content-Length") or 0)
        if size:
            self.rfile.read(size)
        auth = self.headers.get("Authorization", "")
        with lock:
            log.write(self.command + " " + self.path + " " + auth + "\n")
            log.flush()
        if self.path == "/login":
            return self.reply(200, {"token": TOKEN})
        if auth != "Bearer " + TOKEN:
            return self.reply(401, {"error": "unauthorized"})
        if self.path == "/flaky":
            with lock:
                first = not flaky["failed"]
                flaky["failed"] = True
            if first:
                return self.reply(401, {"error": "expired"})
        self.reply(200, {"items": [1, 2, 3], "id": "42"}, {"X-Seen-Auth": auth})

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
