#include "platform/htmlreport/style.h"

#include "embedded/dravo_platform_htmlreport_style.h"

namespace dravo::htmlreport {

std::string_view Style() {
  static const std::string_view kStyle = [] {
    for (const auto& file : embedded::Files()) {
      if (file.name == "style.css") return file.data;
    }
    return std::string_view();
  }();
  return kStyle;
}

}  // namespace dravo::htmlreport
