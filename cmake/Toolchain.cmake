# Compiler launcher, linker and sanitizers shared by every target.
find_program(DRAVO_CCACHE ccache)
if(DRAVO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${DRAVO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${DRAVO_CCACHE})
endif()

find_program(DRAVO_MOLD mold)
if(DRAVO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Asio keeps two freed coroutine frames per thread for reuse by default; an answer nests more than
# that, and the rest went back to malloc every time.
add_compile_definitions(BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=8)

if(DRAVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a build with AddressSanitizer: it has a preset of its own.
option(DRAVO_TSAN "Build with ThreadSanitizer" OFF)
if(DRAVO_TSAN)
  if(DRAVO_SANITIZE)
    message(FATAL_ERROR "DRAVO_TSAN and DRAVO_SANITIZE exclude each other")
  endif()
  # Asio fences its handler memory with std::atomic_thread_fence, which the sanitizer does not
  # model; GCC warns of each use.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

# Warnings for the project's own targets only (see dravo_library).
set(DRAVO_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
if(DRAVO_WERROR)
  list(APPEND DRAVO_WARNINGS -Werror)
endif()
