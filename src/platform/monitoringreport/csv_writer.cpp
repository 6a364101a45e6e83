/*
 * Writes one CSV file and sums it up. Rows pass through their buffer and a byte counter to a
 * target that feeds the destination and the digest, while ready-made blocks enter at the counter.
 * New starts the digest before the header goes out, and Close comes last because it ends the
 * digest.
 */
#include "platform/monitoringreport/csv_writer.h"

#include <openssl/evp.h>

#include <span>
#include <string_view>

#include "base/strings.h"

namespace dravo::monitoringreport {

// The file and the SHA-256 of what it took.
class CSVWriter::Target final : public ByteSink {
 public:
  explicit Target(ByteSink& file) : file_(&file), md_(EVP_MD_CTX_new()) {}
  ~Target() override { EVP_MD_CTX_free(md_); }

  bool Ready() { return md_ && EVP_DigestInit_ex(md_, EVP_sha256(), nullptr) == 1; }

  l10n::Result<void> Write(std::string_view bytes) override {
    // The file comes first, so bytes it refused do not enter the digest.
    if (auto r = file_->Write(bytes); !r) return r;
    EVP_DigestUpdate(md_, bytes.data(), bytes.size());
    return {};
  }

  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(md_, digest, &size);
    return base::HexLower(digest, size);
  }

 private:
  ByteSink* file_;
  EVP_MD_CTX* md_;
};

CSVWriter::CSVWriter(ByteSink& destination, const date::time_zone* zone,
                     const CSVMonitors& monitors)
    : target_(std::make_unique<Target>(destination)),
      counter_(std::make_unique<CountingSink>(*target_)),
      rows_(*counter_, zone, monitors) {}

// Defined here because unique_ptr needs the complete Target to delete it.
CSVWriter::~CSVWriter() = default;

l10n::Result<std::unique_ptr<CSVWriter>> CSVWriter::New(ByteSink& destination,
                                                        const date::time_zone* zone,
                                                        const CSVMonitors& monitors) {
  std::unique_ptr<CSVWriter> writer(new CSVWriter(destination, zone, monitors));
  if (!writer->target_->Ready())
    return std::unexpected(CSVWriteError(l10n::Error::Plain("SHA-256 is unavailable")));
  if (auto r = writer->rows_.WriteHeader(); !r) return std::unexpected(r.error());
  return writer;
}

l10n::Result<void> CSVWriter::Write(const uptime::Beat& check) { return rows_.Write(check); }

l10n::Result<void> CSVWriter::Append(ByteSource& block, std::int64_t rows) {
  // Rows written earlier may still be buffered; without this flush the block would land in front
  // of them.
  if (auto r = rows_.Flush(); !r) return r;
  if (!copy_) copy_ = std::make_unique<char[]>(kCSVBuffer);
  const std::span<char> buffer(copy_.get(), kCSVBuffer);
  for (;;) {
    auto n = block.Read(buffer);
    if (!n) return std::unexpected(CSVWriteError(n.error()));
    if (*n == 0) break;
    if (auto w = counter_->Write(std::string_view(buffer.data(), *n)); !w)
      return std::unexpected(CSVWriteError(w.error()));
  }
  appended_ += rows;
  return {};
}

l10n::Result<CSVFile> CSVWriter::Close() {
  if (auto r = rows_.Flush(); !r) return std::unexpected(r.error());
  // Append writes past the row buffer, so its failure is remembered by the counter, and flushing
  // an empty buffer need not reveal it.
  if (const auto& failed = counter_->Failed()) return std::unexpected(CSVWriteError(*failed));
  CSVFile file;
  // Direct rows were counted one by one; appended ones rest on the numbers given to Append.
  file.rows = rows_.Rows() + appended_;
  file.bytes = counter_->Bytes();
  file.sha256 = target_->Hex();
  return file;
}

}  // namespace dravo::monitoringreport
