# Every dependency is a Debian package installed by scripts/setup.sh.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS json url)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
# Time zones of report dates over the system tzdata (g++ 12 has no std::chrono zones).
find_package(date REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
if(DRAVO_TESTS)
  find_package(GTest REQUIRED)
  # Tests read the XML that imports write back with a real parser.
  find_package(pugixml REQUIRED)
endif()
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
find_package(yaml-cpp REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# The desktop window (GTK 3 with WebKitGTK 4.1): optional, without it the program runs headless.
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK IMPORTED_TARGET webkit2gtk-4.1)
