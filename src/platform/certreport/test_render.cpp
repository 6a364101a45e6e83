// Renders a stored report as its page for the browser test: test_render REPORT.json LANG, the
// page on standard output.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "l10n/lang.h"
#include "platform/certreport/certreport.h"

int main(int argc, char** argv) {
  using namespace dravo;
  if (argc != 3) {
    std::cerr << "usage: test_render REPORT.json LANG\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto report = certcheck::DecodeReport(text.str());
  if (!report) {
    std::cerr << argv[1] << ": not a report\n";
    return 1;
  }
  l10n::Set(argv[2]);
  auto page = certreport::Render("Dravo", "0.0.0-test", *report);
  if (!page) {
    std::cerr << page.error().Message() << "\n";
    return 1;
  }
  std::cout << *page;
  return std::cout.good() ? 0 : 1;
}
