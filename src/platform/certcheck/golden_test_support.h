#pragma once

// The stored reports of testdata/reports, decoded, for tests that start from a finished report.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/certcheck/report.h"

namespace dravo::certcheck::testdata {

inline std::string GoldenReportPath(const std::string& name, const std::string& lang) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/src/platform/certcheck/testdata/reports/" + name + "." +
         lang + ".json";
}

inline Report GoldenReport(const std::string& name, const std::string& lang = "en") {
  std::ifstream in(GoldenReportPath(name, lang), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto report = DecodeReport(text.str());
  if (!report) throw std::runtime_error("unreadable golden report " + name + "." + lang);
  return std::move(*report);
}

}  // namespace dravo::certcheck::testdata
