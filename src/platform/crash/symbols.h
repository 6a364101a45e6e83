#pragma once

// Function names of code offsets in ELF files, from their symbol tables (internal).

#include <cstdint>
#include <string>

namespace dravo::crash {

// The demangled name of the function of `file` that holds `offset` (a virtual address of the
// file's own numbering); empty when none does or the file cannot be read.
std::string FunctionAt(const std::string& file, std::uint64_t offset);

// A demangled name without parameter lists, template arguments and qualifiers after them.
std::string ShortName(std::string_view demangled);

}  // namespace dravo::crash
