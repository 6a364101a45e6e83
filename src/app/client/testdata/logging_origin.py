# A loopback origin for the client's tests: prints its port, appends every request it receives
# (request line, headers, body) to the file named by its argument, and answers with JSON that
# echoes the X-Key header. Paths under /stall send half an answer and then wait; /binary/N
# answers N bytes of binary data.
import http.server
import json
import sys
import time

log = open(sys.argv[1], "a", encoding="latin-1")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        size = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(size) if size else b""
        log.write(self.command + " " + self.path + "\n" + str(self.headers) +
                  body.decode("latin-1") + "\n----\n")
        log.flush()
        if self.path.startswith("/stall"):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b'{"part')
            self.wfile.flush()
            time.sleep(120)
            return
        if self.path.startswith("/binary/"):
            size = int(self.path.split("/")[2])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(bytes(i * 7 % 256 for i in range(size)))
            return
        out = json.dumps({"token": "captured-Secret-9", "id": "42",
                          "echo": self.headers.get("X-Key", "")}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
