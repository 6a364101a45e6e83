// Renders one of the fixed example pages for the browser test: test_render KIND LANG MODE with
// KIND contract, diff or comparison and MODE values or types; the page on standard output, its
// times in the zone of TZ.

#include <iostream>
#include <string_view>

#include "l10n/lang.h"
#include "platform/contractreport/examples.h"

int main(int argc, char** argv) {
  using namespace dravo;
  namespace ex = contractreport::examples;
  if (argc != 4) {
    std::cerr << "usage: test_render contract|diff|comparison LANG values|types\n";
    return 2;
  }
  const std::string_view kind = argv[1];
  const bool hide = std::string_view(argv[3]) == "types";
  l10n::Set(argv[2]);
  const std::string zone = htmlreport::LocalZone();
  l10n::Result<std::string> page = std::string();
  if (kind == "contract") {
    page = contractreport::Render("Varnholt Dravo", "0.0.0-test", ex::ContractChange(hide, zone));
  } else if (kind == "diff") {
    page = contractreport::RenderDiff("Varnholt Dravo", "0.0.0-test", ex::HostDiff(hide, zone));
  } else if (kind == "comparison") {
    ex::HostComparison fixture;
    ex::FillComparison(fixture, hide, zone);
    page = contractreport::RenderComparison("Varnholt Dravo", "0.0.0-test", fixture.input);
  } else {
    std::cerr << "unknown kind " << kind << "\n";
    return 2;
  }
  if (!page) {
    std::cerr << page.error().Message() << "\n";
    return 1;
  }
  std::cout << *page;
  return std::cout.good() ? 0 : 1;
}
