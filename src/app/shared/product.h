#pragma once

// What the program says about itself: its version, product name, user agents and the build
// description shown to the user; and the stable codes of the few errors the front end tells
// apart by code rather than by text.

#include <string>
#include <string_view>

#include "base/json.h"
#include "l10n/error.h"

namespace dravo::app {

inline constexpr std::string_view kVersion = "0.9.6-beta";
inline constexpr std::string_view kProductName = "Varnholt Dravo";

// The version the program reports everywhere: kVersion, unless a program built for the update
// tests links its own definition (app/update_build.cpp).
std::string_view ProgramVersion();

struct Product {
  std::string name;
  std::string version;

  // The name without blanks, "/" and the version.
  std::string UserAgent() const;
};

// The product as monitoring and certificate checks present it.
Product ThisProduct();

// The product, "/", the version and the system and processor it runs on in parentheses:
// "VarnholtDravo/0.9.6-beta (linux-amd64)".
std::string UserAgent();

struct BuildInfo {
  std::string version;
  std::string commit;
  std::string build_date;
  std::string webui_sha;
  std::string webui_tag;
  std::string compiler;
  std::string platform;
  std::string arch;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("version", &BuildInfo::version),      Member("commit", &BuildInfo::commit),
        Member("buildDate", &BuildInfo::build_date), Member("webuiSha", &BuildInfo::webui_sha),
        Member("webuiTag", &BuildInfo::webui_tag),   Member("compiler", &BuildInfo::compiler),
        Member("platform", &BuildInfo::platform),    Member("arch", &BuildInfo::arch)};
  }
};

BuildInfo Build();

// The code the front end knows the error by; empty for an error without one.
std::string ErrorCode(const l10n::Error* error);

}  // namespace dravo::app
