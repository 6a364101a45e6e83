# dravo_library(<name> SOURCES ... [DEPS ...])
#   One static library per folder of src/, named dravo_<name> (name = the folder path with "_").
# dravo_test(<name> SOURCES ... [DEPS ...])
#   The unit tests beside a library: one binary dravo_<name>_test, registered with ctest, linked
#   with the shared test support of src/testing.
set(DRAVO_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)

function(dravo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target dravo_${name})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${DRAVO_SOURCE_ROOT})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_options(${target} PRIVATE ${DRAVO_WARNINGS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${DRAVO_SOURCE_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(dravo_test name)
  if(NOT DRAVO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target dravo_${name}_test)
  add_executable(${target} ${ARG_SOURCES})
  # Every test binary gets the shared test support (src/testing) when it is part of the build.
  target_link_libraries(${target} PRIVATE dravo_${name} ${ARG_DEPS}
    $<TARGET_NAME_IF_EXISTS:dravo_testing> GTest::gmock GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${DRAVO_WARNINGS})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "DRAVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS ${name})
endfunction()
