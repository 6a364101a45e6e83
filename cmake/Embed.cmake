# dravo_embed(<target> NAMESPACE <ns> BASE <dir> FILES <file>...)
#   Compiles files into a static library. The generated header "embedded/<target>.h" declares
#   `std::span<const dravo::base::EmbeddedFile> <ns>::Files()`; names are paths relative to BASE.
#   The bytes are pulled in by the assembler (.incbin), so large assets cost no compile time.
function(dravo_embed target)
  cmake_parse_arguments(ARG "" "NAMESPACE;BASE" "FILES" ${ARGN})
  set(gen_dir ${CMAKE_BINARY_DIR}/generated/embedded)
  set(header ${gen_dir}/${target}.h)
  set(source ${gen_dir}/${target}.cpp)
  set(asm "")
  set(table "")
  set(index 0)
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(abs ${file} ABSOLUTE)
    file(RELATIVE_PATH rel ${ARG_BASE} ${abs})
    set(sym dravo_embed_${target}_${index})
    string(APPEND asm
      "  \".pushsection .rodata\\n\"\n"
      "  \".balign 16\\n\"\n"
      "  \"${sym}:\\n\"\n"
      "  \".incbin \\\"${abs}\\\"\\n\"\n"
      "  \"${sym}_end:\\n\"\n"
      "  \".byte 0\\n\"\n"
      "  \".popsection\\n\"\n")
    string(APPEND table "  {\"${rel}\", Span(${sym}, ${sym}_end)},\n")
    string(APPEND decls "extern \"C\" const char ${sym}[];\nextern \"C\" const char ${sym}_end[];\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(CONFIGURE OUTPUT ${header} CONTENT
"#pragma once
#include <span>
#include \"base/embedded.h\"
namespace ${ARG_NAMESPACE} {
std::span<const dravo::base::EmbeddedFile> Files();
}
")
  file(CONFIGURE OUTPUT ${source} CONTENT
"#include \"embedded/${target}.h\"
__asm__(
${asm});
${decls}
namespace ${ARG_NAMESPACE} {
namespace {
constexpr std::string_view Span(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}
const dravo::base::EmbeddedFile kFiles[] = {
${table}};
}  // namespace
std::span<const dravo::base::EmbeddedFile> Files() { return kFiles; }
}
")
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC dravo_base)
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${ARG_FILES}")
endfunction()
