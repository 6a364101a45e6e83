/*
 * Gives tests a folder that lives as long as its object, ways to run a program and to read or
 * write whole files, and a local HTTP server built from these. FileServer starts the Python script
 * with its own temporary folder as the argument. From then on the two processes talk only through
 * files in that folder: the script announces its port and logs requests there, and the test places
 * served files and the mode there. A test can therefore change what is served without restarting
 * the server.
 */
#pragma once

// Private temporary folders and Python helpers for the updater's tests.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/spawn.h"

namespace dravo::updater::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dravo-updater-XXXXXX").string();
    // mkdtemp creates the folder for its owner only and writes the chosen name over the X's, which
    // is why it needs a writable string.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken away the owner's rights on the folder, and without them its entries
    // could not be deleted. The error_code forms are used here because an exception must not leave
    // a destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a real program to its end; its exit status.
inline int Run(const std::vector<std::string>& argv) {
  auto pid = process::Spawn(argv, process::kInherit, process::kInherit);
  // -1 stands for a program that could not be started and, below, for one ended by a signal. Exit
  // statuses run from 0 to 255, so the two cannot be confused with one.
  if (!pid) return -1;
  int status = 0;
  ::waitpid(*pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With "-c" Python puts "-c" itself into sys.argv[0], so the first of `args` is sys.argv[1] in the
// script.
inline int Python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv);
}

inline std::string ReadText(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, not an error. Requests() relies on this
  // before the first request is logged.
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  // The unnamed stream is closed at the end of this statement, so the bytes can be read by another
  // process once the function returns. The parent folder must exist.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace dravo::updater::testing

namespace dravo::updater::testing {

// A loopback HTTP server in Python that serves the files of a folder. The file "mode" in the
// folder decides how it treats "Range": "honour" (206), "ignore" (200 with the whole file),
// "refuse" (416) or "cut" (honours it and stops after half of what remains). Every request is
// written to "requests.log" as the path and the Range and Cache-Control and User-Agent headers.
inline constexpr const char* kServe = R"PY(
import http.server, os, socketserver, sys
root = sys.argv[1]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write("%s|%s|%s|%s\n" % (self.path, self.headers.get("Range", ""),
                      self.headers.get("Cache-Control", ""), self.headers.get("User-Agent", "")))
        try:
            mode = open(os.path.join(root, "mode")).read().strip()
        except OSError:
            mode = "honour"
        path = os.path.join(root, "files", self.path.lstrip("/"))
        if not os.path.isfile(path):
            self.send_response(404, "Not Found")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(path, "rb").read()
        wanted = self.headers.get("Range", "")
        start = int(wanted[len("bytes="):].rstrip("-")) if wanted.startswith("bytes=") else 0
        if wanted and mode == "refuse":
            self.send_response(416, "Range Not Satisfiable")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if wanted and mode in ("honour", "cut"):
            self.send_response(206, "Partial Content")
            body = data[start:]
        else:
            self.send_response(200, "OK")
            body = data
        if mode == "cut":
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

server = Server(("127.0.0.1", 0), Handler)
with open(os.path.join(root, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(root, "port.tmp"), os.path.join(root, "port"))
server.serve_forever()
)PY";

class FileServer {
 public:
  FileServer() {
    // Served files get a folder of their own, apart from "mode", "port" and "requests.log" beside
    // it.
    std::filesystem::create_directories(dir_.path() / "files");
    auto pid = process::Spawn({"python3", "-c", kServe, dir_.path().string()}, process::kInherit,
                              process::kInherit);
    if (pid) pid_ = *pid;
    // Waits for at most 500 × 10 ms, about 5 seconds. The script writes "port.tmp" and then
    // renames it, so once "port" exists it holds the whole number.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir_.path() / "port"); ++i) ::usleep(10000);
    port_ = ReadText(dir_.path() / "port");
  }
  ~FileServer() {
    // Without a started server pid_ is still -1, and kill(-1) would signal every process the user
    // may signal. The server is stopped and reaped here, before dir_ is destroyed and its folder
    // deleted.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Takes the name as it was given to Put; the "/" in front is added here.
  std::string URL(const std::string& path = "") const {
    return "http://127.0.0.1:" + port_ + "/" + path;
  }
  // `name` may contain folders, which are made as needed: "a/b.json" is stored as
  // "files/a/b.json".
  void Put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((dir_.path() / "files" / name).parent_path());
    WriteText(dir_.path() / "files" / name, bytes);
  }
  // The script reads the mode anew for each request, so a change holds from the next request on.
  // Until the first call it acts as "honour".
  void Mode(const std::string& mode) const { WriteText(dir_.path() / "mode", mode); }
  // One line per request: path|Range|Cache-Control|User-Agent.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(dir_.path() / "requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace dravo::updater::testing
