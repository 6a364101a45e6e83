"""A sign-in server for the chain runner's tests, on loopback.

POST /login and POST /refresh (with the refresh token in X-Refresh) hand out JSON tokens with expires_in; GET /orders wants the
current token as a bearer token; POST /arm-401 makes the next /orders answer 401 once;
GET /poll answers "pending" twice, then "done"; GET /log tells how often each path was called.
Prints its port as the first line.
"""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

state = {"issued": 0, "token": "", "refresh": "", "armed": False, "polls": 0, "log": {}}


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def issue(self):
        state["issued"] += 1
        state["token"] = "tok-%d" % state["issued"]
        state["refresh"] = "ref-%d" % state["issued"]
        self.reply(200, {"access_token": state["token"], "refresh_token": state["refresh"],
                         "expires_in": 3600})

    def count(self):
        key = self.command + " " + self.path
        state["log"][key] = state["log"].get(key, 0) + 1

    def do_POST(self):
        self.count()
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        if self.path == "/login":
            self.issue()
        elif self.path == "/refresh":
            if state["refresh"] and self.headers.get("X-Refresh") == state["refresh"]:
                self.issue()
            else:
                self.reply(400, {"error": "bad refresh token"})
        elif self.path == "/arm-401":
            state["armed"] = True
            self.reply(200, {})
        else:
            self.reply(404, {})

    def do_GET(self):
        if self.path == "/log":
            self.reply(200, state["log"])
            return
        self.count()
        if self.path == "/orders":
            if state["armed"]:
                state["armed"] = False
                self.reply(401, {"error": "expired"})
            elif self.headers.get("Authorization") == "Bearer " + state["token"]:
                self.reply(200, {"orders": [], "id": "o-1"})
            else:
                self.reply(401, {"error": "who are you"})
        elif self.path == "/poll":
            state["polls"] += 1
            self.reply(200, {"state": "pending" if state["polls"] <= 2 else "done"})
        else:
            self.reply(404, {})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
