#pragma once

// Saves and opens for a page shown in a browser, where the program has no window and so no
// system dialogs. A save is written into a private staging file and handed to the page as a
// one-time download address; an open asks the page for a file, which the page uploads to a
// one-time address, and answers with the staged copy. The bridge serves the addresses.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "api/shell.h"
#include "desktop/bridge/transfers.h"

namespace dravo::desktop {

// The page's events: a file to download ({"address", "fileName"}) and a file to choose
// ({"address", "title", "button", "maxBytes"}, 0 for no bound).
inline constexpr std::string_view kDownloadEvent = "shell:download";
inline constexpr std::string_view kChooseFileEvent = "shell:choose-file";

class BrowserFiles {
 public:
  struct Options {
    // Made private (0700) and emptied at start, removed at the end.
    std::filesystem::path folder;
    std::shared_ptr<bridge::Transfers> transfers;
    api::Broadcaster* broadcaster = nullptr;
    // A staged save that the page has not fetched by then is removed.
    std::chrono::milliseconds download_wait = std::chrono::minutes(10);
    // A chooser the page leaves unanswered that long counts as cancelled.
    std::chrono::milliseconds choose_wait = std::chrono::minutes(30);
    // A chosen file stays staged that long for the service that reads it later, or to the end.
    std::chrono::milliseconds upload_keep = std::chrono::hours(1);
  };

  static l10n::Result<std::unique_ptr<BrowserFiles>> Start(Options options);
  // Stop, then the staging folder goes.
  ~BrowserFiles();
  BrowserFiles(const BrowserFiles&) = delete;
  BrowserFiles& operator=(const BrowserFiles&) = delete;

  // Withdraws every offer and answers waiting choosers as cancelled; before the bridge stops,
  // whose handlers may be waiting here.
  void Stop();

  // As FileChooser::Choose for a caller that writes the file itself: a path in a private folder
  // of its own, where each file the caller then renames into place under a name not starting
  // with "." (the caller's temporary files do) is offered to the page as a download.
  l10n::Result<std::string> Choose(std::string_view file_name);
  // Offers at once the files that Choose's callers finished so far, the events told before this
  // returns; from any thread (the bridge, before it answers a call).
  void Flush();
  // As FileSaver::Save; the result is the proposed name (the browser decides the folder).
  l10n::Result<std::string> Save(std::string_view file_name,
                                 const api::FileSaver::WriteFunction& write);
  // As FileOpener::ChooseFile: the staged copy, or empty when the page's chooser was cancelled,
  // the request's cancellation came first (the offer is withdrawn) or the page did not answer.
  // The upload is bounded by the request's max_bytes, and streamed to disk without one.
  l10n::Result<std::string> ChooseFile(const api::FileRequest& request);

 private:
  struct Staged {
    std::string address;  // empty once the offer was taken
    std::filesystem::path path;
    std::chrono::steady_clock::time_point until;
  };

  explicit BrowserFiles(Options options);
  void Sweep(std::stop_token stop);
  void Expire(std::chrono::steady_clock::time_point now);
  // Offers a finished file as a download and tells the page.
  l10n::Result<void> Offer(const std::filesystem::path& path, std::string_view file_name);

  const Options options_;
  std::mutex mu_;
  // Held while the folders' news are read and offered: a Flush returns after their events.
  std::mutex flush_mu_;
  std::condition_variable_any changed_;
  bool stopped_ = false;
  std::list<Staged> staged_;
  // The folders handed out by Choose, by their watch.
  int watch_fd_ = -1;
  std::map<int, std::filesystem::path> chosen_;
  std::jthread sweeper_;
};

// The last element of a name the page gave for a chosen file, fit to be a file name; "file" for
// one that is not (empty, ".", "..", control characters, too long).
std::string ChosenFileName(std::string_view name);

}  // namespace dravo::desktop
