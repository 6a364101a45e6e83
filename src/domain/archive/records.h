#pragma once

// The files of a workspace archive in memory and its manifest, "manifest.json", which lists
// every other file with its kind, identifier, name, size and SHA-256 and names the environment
// variables whose secret values were left out.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/time.h"

namespace dravo::archive {

// One file of an archive.
struct File {
  std::string path;
  std::string kind;
  std::string id;  // for a monitor folder, the folder path below "monitors/uptime/"
  std::string name;
  std::string data;                  // the bytes exactly as they stand in the archive
  std::vector<std::string> secrets;  // environments: the variables marked secret
  friend bool operator==(const File&, const File&) = default;
};

struct Product {
  std::string name;
  std::string version;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &Product::name), Member("version", &Product::version)};
  }
  friend bool operator==(const Product&, const Product&) = default;
};

struct Workspace {
  std::string id;
  std::string name;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &Workspace::id), Member("name", &Workspace::name)};
  }
  friend bool operator==(const Workspace&, const Workspace&) = default;
};

// What the user chose to export: "workspace", "monitorFolder", "certificateFolder" or
// "certificateSet".
struct Scope {
  std::string kind;
  std::string path;
  std::string id;
  std::string name;
  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("kind", &Scope::kind), Member("path", &Scope::path, kOmitEmpty),
                      Member("id", &Scope::id, kOmitEmpty), Member("name", &Scope::name)};
  }
  friend bool operator==(const Scope&, const Scope&) = default;
};

struct ManifestFile {
  std::string path;
  std::string kind;
  std::string id;
  std::string name;
  std::int64_t size = 0;
  std::string sha256;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &ManifestFile::path), Member("kind", &ManifestFile::kind),
                      Member("id", &ManifestFile::id),     Member("name", &ManifestFile::name),
                      Member("size", &ManifestFile::size), Member("sha256", &ManifestFile::sha256)};
  }
  friend bool operator==(const ManifestFile&, const ManifestFile&) = default;
};

// An environment whose secret values were emptied; `kind` is always "environment".
struct Secret {
  std::string kind;
  std::string id;
  std::string name;
  std::string path;
  std::vector<std::string> variables;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("kind", &Secret::kind), Member("id", &Secret::id),
                      Member("name", &Secret::name), Member("path", &Secret::path),
                      Member("variables", &Secret::variables)};
  }
  friend bool operator==(const Secret&, const Secret&) = default;
};

struct Manifest {
  // 1, or 2 when the archive holds a folder stand file.
  int format = 0;
  Product product;
  base::Time created_at;  // UTC, whole seconds
  Workspace workspace;
  Scope scope;
  std::vector<ManifestFile> files;  // every file but the manifest, by path
  std::vector<Secret> secrets;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("format", &Manifest::format),        Member("product", &Manifest::product),
        Member("createdAt", &Manifest::created_at), Member("workspace", &Manifest::workspace),
        Member("scope", &Manifest::scope),          Member("files", &Manifest::files),
        Member("secrets", &Manifest::secrets)};
  }
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// What a reader returns: the manifest and the files, by path in byte order.
struct Archive {
  Manifest manifest;
  std::vector<File> files;
};

// The SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string Sum(std::string_view bytes);

}  // namespace dravo::archive
