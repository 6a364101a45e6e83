#pragma once

// The crash file: a private file with a short header into which the program writes a stack dump
// when it dies of a fatal signal or an unhandled exception, taken back and parsed at the next
// start.
//
// The file, lines separated by a line feed:
//   Varnholt Dravo crash.log
//   version: <version of the run that armed it>
//   channel: <statistics channel of that run>
//   <empty>
//   then, only after a fatal error, the dump:
//   fatal <signal number> <signal name>          ("fatal 0 terminate" for std::terminate)
//   program <size> <modification time>           (of the executable that armed the file)
//   thread <thread id>
//   frame <module> 0x<offset>                    (one per stack frame, innermost first;
//                                                 <module> is the file of the executable or
//                                                 shared library, the offset is from its base)
//   end
//
// Dump lines are written by the dying process with async-signal-safe calls only, from what was
// prepared when the file was armed; the names of functions are found at the next start from the
// offsets in the symbol tables of the same files (the program's own frames only while the
// program file is still the one that crashed).

#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"

namespace dravo::crash {

struct Header {
  std::string version;
  std::string channel;

  // Both of 1 to 64 characters from A-Z, a-z, 0-9, ".", "_", "+" and "-".
  bool Valid() const;
  // The first four lines of the file.
  std::string String() const;
};

struct Report {
  std::string version;
  std::string channel;
  std::string location;
};

// One frame of a dump, its function name found where it could be.
struct Frame {
  std::string module;    // the file of the executable or library
  std::string function;  // demangled, parameters and template arguments left out; may be empty
  bool own = false;      // a frame of this program's own code
};

// Creates the file (0600) with the header and installs the handlers of SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT and std::terminate that write the dump into it and to standard error.
l10n::Result<void> Arm(const std::string& path, const Header& header);
// Removes the handlers and deletes the file; a missing file is no failure.
l10n::Result<void> Disarm(const std::string& path);
// Reads (at most 64 KiB), deletes and parses the file; nothing found when there is no file or
// no dump in it.
struct Taken {
  Report report;
  bool found = false;
};
l10n::Result<Taken> Take(const std::string& path);
l10n::Result<Taken> Parse(std::string_view text);

// The frames of the dump in `text`, innermost first, with their functions resolved in this
// program; empty without a dump.
std::vector<Frame> Frames(std::string_view text);
// The culprit's code location among the frames: the first frame of this program's own code that
// is not the crash handler or the run time, as "<function>" (own code) or "ext:<module file>
// <function>"; empty when none is valid.
std::string Location(const std::vector<Frame>& frames);
// The culprit location of a dump text.
std::string LocationOf(std::string_view text);

// At most 120 bytes of letters, digits, "_", ".", "/", "(", ")", "*", "[", "]", ":", ",", " "
// and "-".
bool ValidLocation(std::string_view location);

}  // namespace dravo::crash
