/*
 * Stages files in a private folder and exchanges them with the page through one-time transfer
 * addresses. Save and the files renamed into Choose's folders both end in Offer, which registers a
 * download, records it in staged_ and then tells the page; ChooseFile goes the other way and
 * blocks until an upload ends. A sweeper thread reads the inotify events of Choose's folders and
 * removes what has outlived its time. mu_ guards stopped_, staged_, chosen_ and the choosers'
 * answers, and is taken after flush_mu_ where both are needed. Stop ends the waits, and the
 * destructor joins the sweeper before it closes the watch descriptor and removes the folder.
 */
#include "desktop/shell/browser_files.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <system_error>

#include "base/json.h"
#include "platform/safefs/safefs.h"

namespace dravo::desktop {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Counted in bytes, not letters: 128 Cyrillic letters in UTF-8 take 256 bytes and are already too
// many.
constexpr std::size_t kMaxNameBytes = 255;

struct DownloadEventDTO {
  std::string address;
  std::string file_name;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("address", &DownloadEventDTO::address),
                      Member("fileName", &DownloadEventDTO::file_name)};
  }
};

struct ChooseFileEventDTO {
  std::string address;
  std::string title;
  std::string button;
  std::int64_t max_bytes = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("address", &ChooseFileEventDTO::address),
                      Member("title", &ChooseFileEventDTO::title),
                      Member("button", &ChooseFileEventDTO::button),
                      Member("maxBytes", &ChooseFileEventDTO::max_bytes)};
  }
};

l10n::Error StageError(const fs::path& path, int error) {
  return l10n::Error::Wrap(l10n::Error::Os("create", path.string(), error),
                           "core.desktop.files.error.stage");
}

// Holds only a reference, so it must not outlive the file; in Save both live on the stack, the
// file declared first.
class StagedWriter : public api::FileWriter {
 public:
  explicit StagedWriter(safefs::File& file) : file_(file) {}
  l10n::Result<void> Write(std::string_view bytes) override { return file_.Write(bytes); }

 private:
  safefs::File& file_;
};

}  // namespace

// Cuts after the last slash of either kind, so "C:\Users\me\a.json" gives "a.json" on any
// platform, and a name ending in a slash becomes empty and falls back to "file".
std::string ChosenFileName(std::string_view name) {
  if (std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  bool plain = !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameBytes;
  // The unsigned type matters: as signed chars, the bytes of UTF-8 letters would be negative and
  // fail the lower bound, turning a Cyrillic name into "file".
  for (unsigned char c : name) plain = plain && c >= 0x20 && c != 0x7f;
  return plain ? std::string(name) : std::string("file");
}

BrowserFiles::BrowserFiles(Options options) : options_(std::move(options)) {}

l10n::Result<std::unique_ptr<BrowserFiles>> BrowserFiles::Start(Options options) {
  std::error_code ec;
  // Whatever a run that ended abruptly left there.
  fs::remove_all(options.folder, ec);
  // Errors of the removal are ignored because mkdir fails if anything is still there, so a start
  // always gets a new folder with its own mode. The parent folder must exist.
  if (::mkdir(options.folder.c_str(), 0700) != 0) {
    return std::unexpected(StageError(options.folder, errno));
  }
  std::unique_ptr<BrowserFiles> files(new BrowserFiles(std::move(options)));
  files->watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (files->watch_fd_ < 0) return std::unexpected(StageError(files->options_.folder, errno));
  // The raw pointer stays valid when the unique_ptr is returned, since the object itself does not
  // move; the destructor joins the thread before the members go.
  files->sweeper_ = std::jthread([raw = files.get()](std::stop_token stop) { raw->Sweep(stop); });
  return files;
}

BrowserFiles::~BrowserFiles() {
  Stop();
  // Assigning an empty jthread requests a stop and joins. Sweep polls watch_fd_, so this must come
  // before the close.
  sweeper_ = {};
  if (watch_fd_ >= 0) ::close(watch_fd_);
  std::error_code ec;
  fs::remove_all(options_.folder, ec);
}

// The list is swapped out so that Withdraw runs without mu_. Waiting choosers are not in staged_;
// they wake on changed_, see stopped_ and withdraw their own offers. A second call finds the list
// empty, and the files stay until the destructor.
void BrowserFiles::Stop() {
  std::list<Staged> staged;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    staged.swap(staged_);
  }
  changed_.notify_all();
  for (const auto& s : staged) {
    if (!s.address.empty()) options_.transfers->Withdraw(s.address);
  }
}

void BrowserFiles::Sweep(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd watch{watch_fd_, POLLIN, 0};
    // The timeout bounds two delays: an expired file goes at most about a quarter of a second
    // late, and the destructor waits about as long, as a stop request does not interrupt poll.
    if (::poll(&watch, 1, 250) > 0) Flush();
    Expire(Clock::now());
  }
}

// Runs on the sweeper and on callers' threads. flush_mu_ is kept through the offers, so a caller
// arriving while another thread is halfway through a batch returns only after that batch was told
// to the page.
void BrowserFiles::Flush() {
  std::lock_guard flushing(flush_mu_);
  alignas(inotify_event) char buffer[16 << 10];
  ssize_t n;
  // The descriptor is non-blocking, so the loop ends with a failed read once the queue is empty.
  while ((n = ::read(watch_fd_, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in size, because len counts the name with its padding: the header takes 16
      // bytes, so with a len of 16 the next record starts 32 bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_IGNORED) != 0) {
        std::lock_guard lock(mu_);
        // The kernel reports this when a watched folder is gone, as after Expire removes it;
        // without the erase chosen_ would grow with each Choose.
        chosen_.erase(event->wd);
        continue;
      }
      if ((event->mask & IN_MOVED_TO) == 0 || event->len == 0) continue;
      const std::string name(event->name);
      // The caller's temporary files.
      if (name.starts_with('.')) continue;
      fs::path folder;
      {
        std::lock_guard lock(mu_);
        auto it = chosen_.find(event->wd);
        if (it == chosen_.end() || stopped_) continue;
        folder = it->second;
      }
      // mu_ is released by now because Offer locks it itself. A file that cannot be offered is
      // skipped and the rest of the batch goes on.
      [[maybe_unused]] auto offered = Offer(folder / name, name);
    }
  }
}

// Expired entries are spliced out under the lock, then withdrawn and deleted without it. An empty
// address marks a folder that has no offer to withdraw.
void BrowserFiles::Expire(Clock::time_point now) {
  std::list<Staged> expired;
  {
    std::lock_guard lock(mu_);
    for (auto it = staged_.begin(); it != staged_.end();) {
      auto next = std::next(it);
      if (it->until <= now) expired.splice(expired.end(), staged_, it);
      it = next;
    }
  }
  for (const auto& s : expired) {
    // A download being served removes its file when it ends.
    if (!s.address.empty() && !options_.transfers->Withdraw(s.address)) continue;
    std::error_code ec;
    fs::remove_all(s.path, ec);
  }
}

l10n::Result<std::string> BrowserFiles::Save(std::string_view file_name,
                                             const api::FileSaver::WriteFunction& write) {
  // Without a page nobody would fetch the file.
  if (options_.broadcaster == nullptr || !options_.broadcaster->Listening()) {
    return std::unexpected(api::kSaverUnavailable);
  }
  // mkostemp replaces the X's in place and creates the file for its owner only. The staging folder
  // itself is not watched, so Save has to call Offer.
  std::string path = (options_.folder / "save-XXXXXX").string();
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(StageError(path, errno));
  safefs::File file(fd, path);
  StagedWriter writer(file);
  auto written = write(writer);
  // Closed even after a failed write, and its own failure counts too; when both fail, the write's
  // error is the one reported.
  auto closed = file.Close();
  if (!written || !closed) {
    ::unlink(path.c_str());
    return std::unexpected(l10n::Error::Wrap(written ? closed.error() : written.error(),
                                             "api.file-saver.error.write"));
  }
  if (auto offered = Offer(path, file_name); !offered) {
    ::unlink(path.c_str());
    return std::unexpected(offered.error());
  }
  return std::string(file_name);
}

l10n::Result<void> BrowserFiles::Offer(const fs::path& path, std::string_view file_name) {
  auto address = options_.transfers->Offer(bridge::DownloadOffer{
      .path = path.string(), .file_name = std::string(file_name), .done = [path] {
        ::unlink(path.c_str());
      }});
  if (!address) return std::unexpected(address.error());
  {
    std::lock_guard lock(mu_);
    if (stopped_) {
      options_.transfers->Withdraw(*address);
      return std::unexpected(api::kSaverUnavailable);
    }
    // Recorded before the event goes out: the page cannot know the address yet, so nobody takes
    // the offer before Expire and Stop can find it.
    staged_.push_back({*address, path, Clock::now() + options_.download_wait});
  }
  auto event = base::json::Marshal(DownloadEventDTO{*address, std::string(file_name)});
  if (event) options_.broadcaster->Emit(kDownloadEvent, {*event});
  return {};
}

l10n::Result<std::string> BrowserFiles::Choose(std::string_view file_name) {
  if (options_.broadcaster == nullptr || !options_.broadcaster->Listening()) {
    return std::unexpected(api::kSaverUnavailable);
  }
  std::string dir = (options_.folder / "write-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return std::unexpected(StageError(dir, errno));
  // The watch is set before the path is handed out, so no rename can be missed. Only moves into
  // the folder count; a file still being written there raises nothing.
  int watch = ::inotify_add_watch(watch_fd_, dir.c_str(), IN_MOVED_TO | IN_ONLYDIR);
  if (watch < 0) {
    int error = errno;
    std::error_code ec;
    fs::remove_all(dir, ec);
    return std::unexpected(StageError(dir, error));
  }
  std::lock_guard lock(mu_);
  chosen_[watch] = dir;
  // The folder goes when its caller has long finished; its files once they were fetched.
  staged_.push_back({"", dir, Clock::now() + options_.upload_keep});
  return (fs::path(dir) / ChosenFileName(file_name)).string();
}

l10n::Result<std::string> BrowserFiles::ChooseFile(const api::FileRequest& request) {
  if (options_.broadcaster == nullptr || !options_.broadcaster->Listening()) {
    return std::unexpected(api::kShellUnavailable);
  }
  std::string dir = (options_.folder / "open-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return std::unexpected(StageError(dir, errno));
  // Uploaded under a fixed name, because the page's name arrives only with the end of the upload.
  const fs::path upload = fs::path(dir) / ".upload";
  // A reader of any size (a mock's body file) takes the file whole.
  const std::uint64_t cap =
      request.max_bytes != 0 ? request.max_bytes : std::numeric_limits<std::uint64_t>::max();
  struct Answer {
    std::optional<bridge::UploadEnd> end;
    std::string name;
  };
  // Shared with the callback, which may still run after this call has returned.
  auto answer = std::make_shared<Answer>();
  auto address = options_.transfers->Offer(
      bridge::UploadOffer{.path = upload.string(),
                          .max_bytes = cap,
                          .done = [this, answer](bridge::UploadEnd end, std::string name) {
                            {
                              std::lock_guard lock(mu_);
                              answer->end = end;
                              answer->name = std::move(name);
                            }
                            changed_.notify_all();
                          }});
  std::error_code ec;
  if (!address) {
    fs::remove_all(dir, ec);
    return std::unexpected(address.error());
  }
  auto event = base::json::Marshal(
      ChooseFileEventDTO{.address = *address,
                         .title = request.title,
                         .button = request.button,
                         .max_bytes = static_cast<std::int64_t>(request.max_bytes)});
  if (event) options_.broadcaster->Emit(kChooseFileEvent, {*event});

  std::unique_lock lock(mu_);
  auto answered = [&] { return answer->end.has_value() || stopped_; };
  // Until the page answers, the page that asked goes away (its call is cancelled with it) or
  // the wait runs out: a reloaded page or a browser that never tells a cancel.
  if (!changed_.wait_for(lock, request.cancel, options_.choose_wait, answered)) {
    lock.unlock();
    // Unless the upload has begun: then its end is awaited.
    if (!options_.transfers->Withdraw(*address)) {
      lock.lock();
      changed_.wait(lock, answered);
    } else {
      lock.lock();
    }
  }
  const auto end = answer->end;
  if (end == bridge::UploadEnd::kStored && !stopped_) {
    const fs::path chosen = fs::path(dir) / ChosenFileName(answer->name);
    lock.unlock();
    if (::rename(upload.c_str(), chosen.c_str()) != 0) {
      int error = errno;
      fs::remove_all(dir, ec);
      return std::unexpected(StageError(chosen, error));
    }
    lock.lock();
    staged_.push_back({"", dir, Clock::now() + options_.upload_keep});
    return chosen.string();
  }
  const bool stopped = stopped_;
  lock.unlock();
  // A chooser woken by Stop has not withdrawn its offer above.
  if (!end && stopped) options_.transfers->Withdraw(*address);
  fs::remove_all(dir, ec);
  if (end == bridge::UploadEnd::kTooLarge) {
    // The bound is told in MiB: 67108864 >> 20 is 64.
    return std::unexpected(l10n::Error::New("core.desktop.files.error.too-large",
                                            {{"max", std::to_string(request.max_bytes >> 20)}}));
  }
  if (end == bridge::UploadEnd::kFailed) {
    return std::unexpected(l10n::Error::New("core.desktop.files.error.upload"));
  }
  return std::string();
}

}  // namespace dravo::desktop
