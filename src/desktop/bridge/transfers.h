#pragma once

// One-time addresses on the bridge's port through which the page downloads a file the core
// staged or uploads one the user chose, for a page shown in a browser where the core has no
// dialogs. An address is an unguessable id below kTransferPrefix; it is served once, to a
// request that passes the bridge's access checks, and only with the file it was made for.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "l10n/error.h"

namespace dravo::bridge {

inline constexpr std::string_view kTransferPrefix = "/files/";
// The request header with the chosen file's name, percent-encoded as encodeURIComponent does.
inline constexpr std::string_view kFileNameHeader = "X-File-Name";

struct DownloadOffer {
  std::string path;       // the staged file, served as it is
  std::string file_name;  // proposed to the browser
  // After the download was served or failed; not when withdrawn. On the bridge's I/O thread.
  std::function<void()> done;
};

enum class UploadEnd { kStored, kCanceled, kTooLarge, kFailed };

struct UploadOffer {
  std::string path;  // created (never an existing file) and filled with the body
  std::uint64_t max_bytes = 0;
  // With the page's name of the file (decoded, unchecked); kStored leaves the file at `path`,
  // every other end leaves none. On the bridge's I/O thread; not when withdrawn.
  std::function<void(UploadEnd end, std::string file_name)> done;
};

using TransferOffer = std::variant<DownloadOffer, UploadOffer>;

class Transfers {
 public:
  // The address (kTransferPrefix and a fresh random id) of the offer.
  l10n::Result<std::string> Offer(TransferOffer offer);
  // The offer at an address, which is gone from then on.
  std::optional<TransferOffer> Take(std::string_view address);
  // A copy of the offer at an address, which stays offered: a request that neither delivers nor
  // takes a file (a HEAD) must not use the address up.
  std::optional<TransferOffer> Peek(std::string_view address);
  // Drops an offer that was not taken; false when it was taken already.
  bool Withdraw(std::string_view address);

 private:
  std::mutex mu_;
  std::map<std::string, TransferOffer, std::less<>> offers_;
};

// The Content-Disposition value that proposes `file_name` for an attachment: a plain ASCII
// fallback and the UTF-8 form, both quoted safely.
std::string AttachmentDisposition(std::string_view file_name);

}  // namespace dravo::bridge
