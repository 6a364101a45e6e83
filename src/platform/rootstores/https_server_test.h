#pragma once

// A loopback HTTPS server in Python for the download tests. It serves the files below its
// folder's "files" by path and writes each request to "requests.log" as the path and the
// User-Agent. The file "mode" changes its answers: "503" (Service Unavailable), "301" (a
// redirect to the same path), "drop" (closes the connection without an answer), "huge" (a
// 65 MiB body of zeros); anything else serves the files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/spawn.h"
#include "platform/rootstores/fixtures_test.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::rootstores::test {

inline constexpr const char* kHttpsServer = R"PY(
import http.server, os, socketserver, ssl, sys
root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def answer(self, code, reason, body=b"", headers=()):
        self.send_response(code, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write("%s|%s\n" % (self.path, self.headers.get("User-Agent", "")))
        try:
            mode = open(os.path.join(root, "mode")).read().strip()
        except OSError:
            mode = ""
        if mode == "503":
            return self.answer(503, "Service Unavailable")
        if mode == "301":
            return self.answer(301, "Moved Permanently", headers=[("Location", self.path)])
        if mode == "drop":
            self.close_connection = True
            return
        if mode == "huge":
            size = (65 << 20)
            self.send_response(200, "OK")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = bytes(1 << 20)
            for _ in range(65):
                self.wfile.write(chunk)
            return
        path = os.path.join(root, "files", self.path.lstrip("/"))
        if not os.path.isfile(path):
            return self.answer(404, "Not Found")
        self.answer(200, "OK", open(path, "rb").read())

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(root, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(root, "port.tmp"), os.path.join(root, "port"))
server.serve_forever()
)PY";

// A test CA and server certificates made with openssl: "good" for 127.0.0.1 signed by the CA,
// "stranger" for 127.0.0.1 signed by another CA, "misnamed" signed by the CA for other.test.
class TestPKI {
 public:
  TestPKI() {
    const auto d = [&](const std::string& name) { return Quoted(dir_.File(name)); };
    const std::string key = "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ";
    for (const std::string ca : {"ca", "other-ca"}) {
      Run(key + d(ca + ".key"));
      Run("openssl req -x509 -new -key " + d(ca + ".key") + " -subj /CN=" + ca +
          " -days 30 -addext basicConstraints=critical,CA:TRUE -out " + d(ca + ".pem"));
    }
    struct Leaf {
      std::string name, ca, san;
    };
    for (const Leaf& leaf :
         {Leaf{"good", "ca", "IP:127.0.0.1"}, Leaf{"stranger", "other-ca", "IP:127.0.0.1"},
          Leaf{"misnamed", "ca", "DNS:other.test"}}) {
      Run(key + d(leaf.name + ".key"));
      dravo::testing::WriteFile(dir_.path() / (leaf.name + ".ext"),
                                "subjectAltName=" + leaf.san + "\n");
      Run("openssl req -new -key " + d(leaf.name + ".key") + " -subj /CN=" + leaf.name + " -out " +
          d(leaf.name + ".csr"));
      Run("openssl x509 -req -in " + d(leaf.name + ".csr") + " -CA " + d(leaf.ca + ".pem") +
          " -CAkey " + d(leaf.ca + ".key") + " -CAcreateserial -days 30 -extfile " +
          d(leaf.name + ".ext") + " -out " + d(leaf.name + ".pem"));
    }
  }
  std::string CA() const { return dir_.File("ca.pem"); }
  std::string Cert(const std::string& name) const { return dir_.File(name + ".pem"); }
  std::string Key(const std::string& name) const { return dir_.File(name + ".key"); }

 private:
  dravo::testing::TempDir dir_{"rootstores-pki"};
};

class HttpsServer {
 public:
  HttpsServer(const TestPKI& pki, const std::string& leaf = "good") {
    std::filesystem::create_directories(dir_.path() / "files");
    auto pid = process::Spawn(
        {"python3", "-c", kHttpsServer, dir_.path().string(), pki.Cert(leaf), pki.Key(leaf)},
        process::kInherit, process::kInherit);
    if (pid) pid_ = *pid;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(dir_.path() / "port") &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    port_ = ReadFile(dir_.path() / "port");
    EXPECT_FALSE(port_.empty()) << "the test server did not start";
  }
  ~HttpsServer() { Stop(); }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  std::string Base() const { return "https://127.0.0.1:" + port_; }
  // Serves the bytes at the path, which starts with "/".
  void Put(const std::string& path, const std::string& bytes) const {
    dravo::testing::WriteFile(dir_.path() / "files" / path.substr(1), bytes);
  }
  std::filesystem::path File(const std::string& path) const {
    return dir_.path() / "files" / path.substr(1);
  }
  void Mode(const std::string& mode) const {
    dravo::testing::WriteFile(dir_.path() / "mode", mode);
  }
  // One line per request: path|User-Agent.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_.path() / "requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  dravo::testing::TempDir dir_{"rootstores-server"};
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace dravo::rootstores::test
