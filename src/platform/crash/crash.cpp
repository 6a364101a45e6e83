/*
 * Records a stack dump when the process dies and names the code to blame at the next start. Arm
 * fills the globals below and then installs OnSignal and OnTerminate; both call Dump, which takes
 * the stack and has WriteDump print it with the help of those globals. At the next start Take
 * reads and deletes the file and passes its text to Parse, which relies on Frames for the function
 * names and on Location for the culprit. Take has to run before Arm on the same path, because Arm
 * empties the file. Disarm undoes Arm, and g_arm_mu keeps the two from overlapping.
 */
#include "platform/crash/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/crash/symbols.h"

namespace dravo::crash {

namespace {

constexpr std::string_view kFirstLine = "Varnholt Dravo crash.log";
constexpr std::size_t kMaxRead = 65536;
constexpr std::size_t kMaxLocation = 120;

// What the handler needs, prepared at arming: plain memory only, read without locks.
struct Module {
  // The range excludes end. WriteDump takes base off an address: with base 0x7f0000000000, the
  // address 0x7f000003c050 is written as 0x3c050, an offset that holds wherever the module is
  // loaded next time.
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uintptr_t base = 0;
  char path[480] = {};
};
constexpr int kMaxModules = 384;
Module g_modules[kMaxModules];
int g_module_count = 0;
char g_program[96] = {};  // "program <size> <mtime>\n"
std::atomic<int> g_fd{-1};
// Never cleared: the first fatal event gets the dump, and a fault inside the dump cannot start a
// second one.
std::atomic<bool> g_dumping{false};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_previous[std::size(kSignals)];
std::terminate_handler g_previous_terminate = nullptr;
bool g_installed = false;
std::mutex g_arm_mu;  // arming and disarming; never taken by the handler
// OnSignal runs here through SA_ONSTACK, since a fault from an exhausted stack leaves no room on
// it for a handler.
alignas(16) char g_alt_stack[64 * 1024];

// Async-signal-safe output.
void Put(int fd, const char* text, std::size_t n) {
  // write may take fewer bytes than asked, so the rest is offered again. After an error other than
  // EINTR the remaining text is dropped.
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}
void Put(int fd, const char* text) { Put(fd, text, std::strlen(text)); }
void PutNumber(int fd, std::uint64_t value, int base) {
  char digits[24];
  int n = 0;
  // Digits come out lowest first and are turned round below. The body runs once even for 0, which
  // prints "0"; the longest decimal value has 20 digits and fits.
  do {
    digits[n++] = "0123456789abcdef"[value % static_cast<unsigned>(base)];
    value /= static_cast<unsigned>(base);
  } while (value != 0);
  char out[24];
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  Put(fd, out, static_cast<std::size_t>(n));
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "terminate";
  }
}

void WriteDump(int fd, int sig, void* const* frames, int count) {
  Put(fd, "fatal ");
  PutNumber(fd, static_cast<std::uint64_t>(sig), 10);
  Put(fd, " ");
  Put(fd, SignalName(sig));
  Put(fd, "\n");
  Put(fd, g_program);
  Put(fd, "thread ");
  PutNumber(fd, static_cast<std::uint64_t>(::syscall(SYS_gettid)), 10);
  Put(fd, "\n");
  for (int i = 0; i < count; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    const Module* module = nullptr;
    for (int m = 0; m < g_module_count; ++m) {
      if (address >= g_modules[m].start && address < g_modules[m].end) {
        module = &g_modules[m];
        break;
      }
    }
    Put(fd, "frame ");
    Put(fd, module != nullptr ? module->path : "?");
    Put(fd, " 0x");
    PutNumber(fd, address - (module != nullptr ? module->base : 0), 16);
    Put(fd, "\n");
  }
  Put(fd, "end\n");
}

void Dump(int sig) {
  if (g_dumping.exchange(true)) return;
  // The unwinder may wait for a lock the interrupted thread holds: should it hang, the alarm
  // ends the process all the same, with the dump cut short.
  ::alarm(5);
  // The innermost frames come first, so a deeper stack loses its outermost callers and keeps the
  // place of the crash.
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  const int fd = g_fd.load();
  // The file goes first: if the alarm cuts the dump short, the copy on standard error, which Take
  // does not read, suffers before this one.
  if (fd >= 0) WriteDump(fd, sig, frames, count);
  WriteDump(2, sig, frames, count);
}

void OnSignal(int sig, siginfo_t*, void*) {
  Dump(sig);
  // The default action ends the process with this signal, also when it was sent from outside.
  struct sigaction dfl {};
  // The signal is blocked while its own handler runs, so the raise below stays pending and ends
  // the process once OnSignal returns.
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

// Signal 0 makes the dump say "fatal 0 terminate", which sets it apart from a direct abort with
// "fatal 6 SIGABRT". SIGABRT gets its default action back first, so that abort ends the process
// without entering OnSignal.
void OnTerminate() {
  Dump(0);
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

int AddModule(dl_phdr_info* info, size_t, void*) {
  if (g_module_count >= kMaxModules) return 1;
  Module& m = g_modules[g_module_count];
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // With dlpi_addr 0x10000 and segments at 0 (size 0x800) and 0x1000 (size 0x500), the range
    // becomes 0x10000 to 0x11500.
    low = std::min<std::uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
    high = std::max<std::uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (high == 0) return 0;
  std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  // The main program is listed with an empty name. Its path comes from the same link that SelfPath
  // reads, so Frames can tell own frames by comparing the two.
  if (path.empty()) {
    char exe[sizeof m.path];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    path.assign(exe, static_cast<std::size_t>(n));
  }
  // Blanks would break the dump's lines; such a module is written as unknown.
  if (path.size() >= sizeof m.path || path.find_first_of(" \n\r") != std::string::npos) return 0;
  m.start = low;
  m.end = high;
  m.base = info->dlpi_addr;
  std::memcpy(m.path, path.c_str(), path.size() + 1);
  ++g_module_count;
  return 0;
}

// Arm stores this text for the dump and Frames builds it anew to compare, so both runs must
// produce the same form. It tells a replaced program file apart, in which the old offsets would
// point at other functions.
std::string ProgramIdentity() {
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0) return "program unknown\n";
  return "program " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + "\n";
}

std::string SelfPath() {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : "";
}

bool HeaderValue(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '+' || c == '-';
  });
}

l10n::Error OsError(std::string key, const std::string& path, int err) {
  return l10n::Error::Wrap(l10n::Error::Os("", path, err), std::move(key));
}

// The results are views into text, which has to outlive them. "a\r\n\nb" gives "a", "" and "b"; a
// final line feed adds no empty line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string BaseName(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The run time around every frame: the C and C++ libraries, the loader and the sanitizers.
bool RunTime(const Frame& frame) {
  const std::string file = BaseName(frame.module);
  for (std::string_view lib : {"libc.so", "libstdc++.so", "libgcc_s.so", "ld-linux", "libm.so",
                               "libpthread.so", "libasan.so", "libubsan.so", "linux-vdso"}) {
    if (file.starts_with(lib)) return true;
  }
  // Catches run-time code that the module name does not reveal, such as std:: templates compiled
  // into the program itself.
  for (std::string_view prefix :
       {"__sanitizer", "__asan", "__ubsan", "__interceptor", "__cxa", "__gnu_cxx::", "std::"}) {
    if (frame.function.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

bool Header::Valid() const { return HeaderValue(version) && HeaderValue(channel); }

std::string Header::String() const {
  return std::string(kFirstLine) + "\nversion: " + version + "\nchannel: " + channel + "\n\n";
}

l10n::Result<void> Arm(const std::string& path, const Header& header) {
  if (!header.Valid())
    return std::unexpected(l10n::Error::New("platform.crash.error.crash-file-header-invalid"));
  std::lock_guard lock(g_arm_mu);
  // O_TRUNC discards a dump not yet taken, and O_NOFOLLOW turns a symbolic link at the end of the
  // path into an error.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::unexpected(OsError("platform.crash.error.create-crash-file", path, errno));
  // The error number is passed in as a value because close and unlink may overwrite errno.
  auto fail = [&](std::string key, int err) {
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(OsError(std::move(key), path, err));
  };
  // The mode given to open counts only for a newly created file and is narrowed by the umask; this
  // call covers an existing file too.
  if (::fchmod(fd, 0600) != 0)
    return fail("platform.crash.error.set-crash-file-permissions", errno);
  const std::string text = header.String();
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return fail("platform.crash.error.write-crash-file-header", errno ? errno : EIO);

  // Everything the handler reads is ready before it can run.
  g_module_count = 0;
  ::dl_iterate_phdr(AddModule, nullptr);
  const std::string program = ProgramIdentity();
  std::memset(g_program, 0, sizeof g_program);
  // At most 94 of the 96 bytes are copied. A longer text gets a line feed as its 95th byte, so the
  // thread line still starts afresh, and the last byte stays null for strlen.
  std::memcpy(g_program, program.data(), std::min(program.size(), sizeof g_program - 2));
  if (program.size() > sizeof g_program - 2) g_program[sizeof g_program - 2] = '\n';
  void* warm[1];
  ::backtrace(warm, 1);  // loads the unwinder now, not inside the handler

  const int old = g_fd.exchange(fd);
  if (old >= 0) ::close(old);
  // Installed once: a second round would store OnSignal itself in g_previous, and Disarm could no
  // longer bring back the earlier handlers.
  if (!g_installed) {
    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    ::sigaltstack(&alt, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
        const int err = errno;
        // Puts back what was already replaced: if the fourth call fails, i is 3 and the first
        // three signals are restored. g_fd then lets go of the descriptor before fail closes it.
        for (std::size_t k = 0; k < i; ++k) ::sigaction(kSignals[k], &g_previous[k], nullptr);
        g_fd.store(-1);
        return fail("platform.crash.error.redirect-crash-output-file", err);
      }
    }
    g_previous_terminate = std::set_terminate(OnTerminate);
    g_installed = true;
  }
  return {};
}

l10n::Result<void> Disarm(const std::string& path) {
  std::lock_guard lock(g_arm_mu);
  if (g_installed) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    std::set_terminate(g_previous_terminate);
    g_installed = false;
  }
  const int fd = g_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(OsError("platform.crash.error.delete-crash-file", path, errno));
  return {};
}

l10n::Result<Taken> Take(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return Taken{};
    return std::unexpected(OsError("platform.crash.error.open-crash-file", path, errno));
  }
  std::string text(kMaxRead, '\0');
  std::size_t have = 0;
  // Kept aside because close and unlink may change errno. It is reported only after the deletion,
  // so a file that cannot be read does not come back at the next start.
  int read_error = 0;
  while (have < kMaxRead) {
    ssize_t n = ::read(fd, text.data() + have, kMaxRead - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error = errno;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(have);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(OsError("platform.crash.error.delete-crash-file", path, errno));
  if (read_error != 0)
    return std::unexpected(OsError("platform.crash.error.read-crash-file", path, read_error));
  return Parse(text);
}

l10n::Result<Taken> Parse(std::string_view text) {
  const auto lines = Lines(text.substr(0, std::min<std::size_t>(text.size(), kMaxRead)));
  Header header;
  if (lines.size() < 3 || lines[0] != kFirstLine || !lines[1].starts_with("version: ") ||
      !lines[2].starts_with("channel: ")) {
    return std::unexpected(l10n::Error::New("platform.crash.error.crash-file-header-invalid"));
  }
  header.version = std::string(lines[1].substr(9));
  header.channel = std::string(lines[2].substr(9));
  if (!header.Valid())
    return std::unexpected(l10n::Error::New("platform.crash.error.crash-file-header-invalid"));
  std::string location = LocationOf(text);
  // A dump in which no culprit can be named is treated like a file without a dump.
  if (location.empty()) return Taken{};
  return Taken{.report = {header.version, header.channel, std::move(location)}, .found = true};
}

std::vector<Frame> Frames(std::string_view text) {
  std::vector<Frame> frames;
  const auto lines = Lines(text);
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].starts_with("fatal ")) ++i;
  if (i == lines.size()) return frames;
  const std::string self = SelfPath();
  const std::string identity = ProgramIdentity();
  bool same_program = false;
  for (++i; i < lines.size() && lines[i] != "end"; ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with("program ")) {
      same_program = std::string(line) + "\n" == identity;
      continue;
    }
    if (!line.starts_with("frame ")) continue;
    const std::string_view rest = line.substr(6);
    // Split at the last blank: "/usr/lib/libc.so.6 0x3c050" gives the module "/usr/lib/libc.so.6"
    // and the digits "3c050".
    const auto blank = rest.rfind(' ');
    if (blank == std::string_view::npos || !rest.substr(blank + 1).starts_with("0x")) continue;
    Frame frame;
    frame.module = std::string(rest.substr(0, blank));
    std::string_view hex = rest.substr(blank + 3);
    std::uint64_t offset = 0;
    auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), offset, 16);
    // The whole rest must be a number: "12zz", no digits at all or a value beyond 64 bits drop the
    // frame.
    if (ec != std::errc() || end != hex.data() + hex.size()) continue;
    frame.own = !self.empty() && frame.module == self;
    // An offset names a function only in the very file that crashed.
    if (frame.module != "?" && (!frame.own || same_program)) {
      // Offsets are return addresses: the call lies just before, and after a call that never
      // returns the address may already be past the end of its function.
      frame.function = ShortName(FunctionAt(frame.module, offset > 0 ? offset - 1 : 0));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string Location(const std::vector<Frame>& frames) {
  const Frame* first_other = nullptr;
  for (const Frame& frame : frames) {
    if (frame.function.empty() || frame.function.starts_with("dravo::crash::") || RunTime(frame))
      continue;
    // The first own frame settles the result even when its name is invalid, while an outside frame
    // is only remembered, as an own one further out still wins.
    if (frame.own) return ValidLocation(frame.function) ? frame.function : "";
    if (first_other == nullptr) first_other = &frame;
  }
  if (first_other == nullptr) return "";
  std::string ext = "ext:" + BaseName(first_other->module) + " " + first_other->function;
  return ValidLocation(ext) ? ext : "";
}

std::string LocationOf(std::string_view text) { return Location(Frames(text)); }

bool ValidLocation(std::string_view location) {
  if (location.empty() || location.size() > kMaxLocation) return false;
  // strchr also finds the null that ends its string, so a null byte has to be ruled out before the
  // call.
  return std::all_of(location.begin(), location.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("_./()*[]:, -", c) != nullptr);
  });
}

}  // namespace dravo::crash
