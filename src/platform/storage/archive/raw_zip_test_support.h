/*
 * Builds a whole ZIP file in memory from a list of entries. A test makes each entry with `Raw`,
 * chains setters for what it wants to forge and passes the list to `RawZip`. That writes a header
 * and body per entry, then the central directory and the end record. Values left unset are
 * computed from the data; forged ones go into both headers alike, while the body stays as it is.
 */
#pragma once

// Test support: ZIP files written byte by byte, so that a test can forge what no well-behaved
// writer produces (sizes that lie, duplicate names, links, encryption flags, wrong checksums).

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dravo::archive::testing {

struct RawEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  std::uint8_t system = 3;            // made on Unix
  // In octal: a regular file that its owner may write and others may read.
  std::uint32_t mode = 0100644;       // st_mode of a Unix entry
  std::uint16_t flags = 0x0800;       // UTF-8 names
  // An empty optional means the true value, so even zero can be forged.
  std::optional<std::uint32_t> size;  // declared unpacked size
  std::optional<std::uint32_t> packed;
  std::optional<std::uint32_t> crc;

  // The setters work on a temporary and return a reference to it, so a chain has to end in a copy
  // or move within the same expression.
  RawEntry&& Deflated() && {
    deflate = true;
    return std::move(*this);
  }
  RawEntry&& Mode(std::uint32_t v) && {
    mode = v;
    return std::move(*this);
  }
  RawEntry&& Flags(std::uint16_t v) && {
    flags = v;
    return std::move(*this);
  }
  RawEntry&& Size(std::uint32_t v) && {
    size = v;
    return std::move(*this);
  }
  RawEntry&& Packed(std::uint32_t v) && {
    packed = v;
    return std::move(*this);
  }
  RawEntry&& Crc(std::uint32_t v) && {
    crc = v;
    return std::move(*this);
  }
};

inline RawEntry Raw(std::string name, std::string data = {}) {
  RawEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  return entry;
}

// Low byte first, as ZIP stores its numbers; higher bits are cut off. Through `Put32`, 0x04034b50
// becomes the bytes 50 4B 03 04.
inline void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without the zlib header and checksum, which is
  // what a ZIP entry holds.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // Room for the worst case, so that a single call with Z_FINISH can complete the stream.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `count` overrides the entry count of the end record.
inline std::string RawZip(const std::vector<RawEntry>& entries,
                          std::optional<std::uint16_t> count = std::nullopt) {
  std::string out, directory;
  for (const RawEntry& e : entries) {
    const std::string body = e.deflate ? RawDeflate(e.data) : e.data;
    // The checksum covers the unpacked data, also for a deflated entry.
    const std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    const std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(e.data.size()));
    const std::uint32_t packed = e.packed.value_or(static_cast<std::uint32_t>(body.size()));
    const std::uint16_t method = e.deflate ? 8 : 0;
    // Taken before the local header is written, since the directory entry must point at that
    // header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, e.flags);
    Put16(out, method);
    Put16(out, 0);
    Put16(out, 0x21);
    Put32(out, crc);
    Put32(out, packed);
    Put32(out, size);
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += body;
    Put32(directory, 0x02014b50);
    // The high byte names the system that made the entry, the low byte the ZIP version: 3 and 20
    // give 0x0314.
    Put16(directory, static_cast<std::uint32_t>(e.system) << 8 | 20);
    Put16(directory, 20);
    Put16(directory, e.flags);
    Put16(directory, method);
    Put16(directory, 0);
    Put16(directory, 0x21);
    Put32(directory, crc);
    Put32(directory, packed);
    Put32(directory, size);
    Put16(directory, static_cast<std::uint32_t>(e.name.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    // Unix keeps st_mode in the upper half of the external attributes; for any other system the
    // mode is left out.
    Put32(directory, e.system == 3 ? e.mode << 16 : 0);
    Put32(directory, offset);
    directory += e.name;
  }
  // Measured before the directory is appended, as the end record needs the place where it begins.
  const auto start = static_cast<std::uint32_t>(out.size());
  out += directory;
  const std::uint16_t n = count.value_or(static_cast<std::uint16_t>(entries.size()));
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, n);
  Put16(out, n);
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, start);
  Put16(out, 0);
  return out;
}

}  // namespace dravo::archive::testing
