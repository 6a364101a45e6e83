/*
 * Turns a virtual address inside an ELF file into a readable function name, and shortens such
 * names. FunctionAt maps the file through Mapped, checks the header, then walks the section
 * headers to a symbol table and its linked string table, and hands the matching name to Demangle.
 * Offsets and counts read from the file pass through Mapped::At, so one that points outside the
 * mapping gives an empty result or a skipped table. ShortName works on text alone.
 */
#include "platform/crash/symbols.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace dravo::crash {

namespace {

// A read-only mapping of a whole file.
class Mapped {
 public:
  // On any failure data_ stays null and At then returns null, so callers need no separate test for
  // an open error. Empty files are left out because mmap refuses a length of zero. The mapping
  // outlives the descriptor, which is closed either way.
  explicit Mapped(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p =
          ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const unsigned char*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~Mapped() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  // A copy would unmap the same range a second time.
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;

  template <class T>
  const T* At(std::uint64_t offset, std::uint64_t count = 1) const {
    // Testing the offset first keeps the subtraction from wrapping, and dividing instead of
    // multiplying keeps a huge count from overflowing. With 100 bytes, offset 64 and a 64-byte T,
    // 36 / 64 is 0, so even one element is refused.
    if (data_ == nullptr || offset > size_ || count > (size_ - offset) / sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(data_ + offset);
  }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

std::string Demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // A name that does not demangle, such as the C function "main", is returned as it stands.
  if (status != 0 || out == nullptr) return name;
  std::string text(out);
  std::free(out);
  return text;
}

}  // namespace

std::string FunctionAt(const std::string& file, std::uint64_t offset) {
  Mapped elf(file);
  const auto* eh = elf.At<Elf64_Ehdr>(0);
  // The entry size must equal the struct's, since the table is indexed below as a plain array of
  // Elf64_Shdr.
  if (eh == nullptr || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 ||
      eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_shentsize != sizeof(Elf64_Shdr)) {
    return "";
  }
  const auto* sections = elf.At<Elf64_Shdr>(eh->e_shoff, eh->e_shnum);
  if (sections == nullptr) return "";
  // The full table first; the dynamic one of a stripped library after it.
  for (std::uint32_t kind : {SHT_SYMTAB, SHT_DYNSYM}) {
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
      const Elf64_Shdr& sh = sections[i];
      // sh_link is the index of the string table's section, so it is bounded before it is used on
      // sections.
      if (sh.sh_type != kind || sh.sh_link >= eh->e_shnum || sh.sh_entsize != sizeof(Elf64_Sym))
        continue;
      const Elf64_Shdr& strings = sections[sh.sh_link];
      const auto* symbols = elf.At<Elf64_Sym>(sh.sh_offset, sh.sh_size / sizeof(Elf64_Sym));
      const auto* names = elf.At<char>(strings.sh_offset, strings.sh_size);
      if (symbols == nullptr || names == nullptr) continue;
      for (std::uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
        const Elf64_Sym& sym = symbols[k];
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_size == 0) continue;
        // The range is half open: a symbol at 0x1000 of size 0x20 holds 0x1000 to 0x101f.
        // Subtracting avoids the overflow that st_value + st_size could have.
        if (offset < sym.st_value || offset - sym.st_value >= sym.st_size) continue;
        if (sym.st_name >= strings.sh_size) continue;
        const char* name = names + sym.st_name;
        // Demangle reads a C string, so the terminator must lie inside the string table.
        if (std::memchr(name, '\0', strings.sh_size - sym.st_name) == nullptr) continue;
        return Demangle(name);
      }
    }
  }
  return "";
}

std::string ShortName(std::string_view name) {
  // Drops every bracketed part: "(...)" parameter lists except "(anonymous namespace)", and
  // "<...>" template arguments; cuts what follows the last parameter list (const, &).
  std::string out;
  int angle = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<') {
      ++angle;
      continue;
    }
    // With no open bracket a '>' is ordinary text, which keeps "operator->" whole.
    if (c == '>' && angle > 0) {
      --angle;
      continue;
    }
    if (angle > 0) continue;
    if (c == '{') {
      // "{lambda(int)#2}" and the like: a closure is named "lambda".
      const auto close = name.find('}', i);
      if (name.substr(i + 1).starts_with("lambda")) out += "lambda";
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    if (c == '(') {
      constexpr std::string_view kAnonymous = "(anonymous namespace)";
      if (name.substr(i).starts_with(kAnonymous)) {
        out += kAnonymous;
        i += kAnonymous.size() - 1;
        continue;
      }
      // Finds the matching ')' by depth, because parameters may have parentheses of their own, as
      // in "f(void (*)(int))".
      int depth = 0;
      std::size_t j = i;
      for (; j < name.size(); ++j) {
        if (name[j] == '(') ++depth;
        if (name[j] == ')' && --depth == 0) break;
      }
      // A parameter list at the end: what follows is qualifiers.
      if (j + 1 >= name.size() || name.substr(j + 1).find("::") == std::string_view::npos) break;
      // More scope follows, so only the parentheses are dropped: "f(int)::g() const" goes on to
      // "::g", and stops at the second list with "f::g".
      i = j;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace dravo::crash
