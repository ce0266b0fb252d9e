# Shared conventions for every area of the tree. Owners of unzip/, control/, module/,
# tools/, bench/, fuzz/ and tests/<area>/ rely on the names defined here.

get_filename_component(QMR_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Test data: the project's own (tests/fixtures) and the team's read-only set beside the clone.
set(QMR_FIXTURES "${QMR_ROOT}/tests/fixtures" CACHE PATH "Project test data")
get_filename_component(_qmr_shared "${QMR_ROOT}/../shared/fixtures" ABSOLUTE)
set(QMR_SHARED_FIXTURES "${_qmr_shared}" CACHE PATH "Shared read-only test archives")

# The Wine environment lives in the build tree; scripts/wine-env computes the same paths.
set(QMR_WINE_ROOT   "${QMR_ROOT}/build/wine")
set(QMR_WINE_PREFIX "${QMR_WINE_ROOT}/prefix")
set(QMR_WINE_HOME   "${QMR_WINE_ROOT}/home")

# Time a single test case may take before ctest kills it (Wine start-up included).
set(QMR_TEST_TIMEOUT 120 CACHE STRING "Per-test timeout in seconds")

# qmr_add_subdirectory_if_present(<dir>)
#   Adds <dir> when it has a CMakeLists.txt; areas appear as their owners commit them.
function(qmr_add_subdirectory_if_present dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory("${dir}")
  endif()
endfunction()

# qmr_target_path(<out-var> <unix-path> [FORWARD_SLASHES])
#   The path as the target's programs must spell it: unchanged for Linux builds,
#   Z:\... for Windows programs (Wine maps the Unix root to drive Z:), or Z:/...
#   with FORWARD_SLASHES.
function(qmr_target_path out path)
  cmake_parse_arguments(PARSE_ARGV 2 arg "FORWARD_SLASHES" "" "")
  get_filename_component(path "${path}" ABSOLUTE)
  if(QMR_WINDOWS)
    if(NOT arg_FORWARD_SLASHES)
      string(REPLACE "/" "\\" path "${path}")
    endif()
    set(path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# qmr_add_gtest(<target> <sources>...
#               [LIBS <libs>...]        libraries to link besides gtest/gmock
#               [DLLS <targets>...]     DLL targets copied next to the test program
#               [LABEL <label>]         a ctest label for every case
#               [TIMEOUT <seconds>]     per-case timeout (default QMR_TEST_TIMEOUT)
#               [NO_MAIN])              link gtest without its main()
#
#   Builds a GoogleTest program and registers each test case as its own ctest test.
#   Windows programs run under scripts/wine-run. Cases run with the test binary
#   folder as working directory. The program is compiled with
#     QMR_FIXTURES_DIR         tests/fixtures, as the program spells paths
#     QMR_SHARED_FIXTURES_DIR  the shared archives, as the program spells paths
#     QMR_TEST_BINARY_DIR      the working directory, as the program spells paths
#   (narrow string literals; Z:/... with forward slashes in the Windows build).
function(qmr_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MAIN" "TIMEOUT;LABEL" "LIBS;DLLS")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qmr_add_gtest(${target}): no sources")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT ${QMR_TEST_TIMEOUT})
  endif()

  add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
  if(arg_NO_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock ${arg_LIBS})
  else()
    target_link_libraries(${target} PRIVATE qmr_gtest_main GTest::gmock ${arg_LIBS})
  endif()

  # Forward slashes: valid for Win32 file APIs and free of C escape pitfalls.
  qmr_target_path(_fix "${QMR_FIXTURES}" FORWARD_SLASHES)
  qmr_target_path(_shared "${QMR_SHARED_FIXTURES}" FORWARD_SLASHES)
  qmr_target_path(_bin "${CMAKE_CURRENT_BINARY_DIR}" FORWARD_SLASHES)
  target_compile_definitions(${target} PRIVATE
    "QMR_FIXTURES_DIR=\"${_fix}\""
    "QMR_SHARED_FIXTURES_DIR=\"${_shared}\""
    "QMR_TEST_BINARY_DIR=\"${_bin}\"")

  foreach(dll IN LISTS arg_DLLS)
    add_dependencies(${target} ${dll})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              "$<TARGET_FILE:${dll}>" "$<TARGET_FILE_DIR:${target}>"
      VERBATIM)
  endforeach()

  set(_props TIMEOUT ${arg_TIMEOUT})
  if(arg_LABEL)
    list(APPEND _props LABELS ${arg_LABEL})
  endif()
  # PRE_TEST: listing the cases happens inside the ctest run, where scripts/test keeps
  # one wineserver alive, instead of cold-starting Wine for every program at build time.
  gtest_discover_tests(${target}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 180
    NO_PRETTY_VALUES
    PROPERTIES ${_props})
endfunction()

# qmr_add_fuzzer(<target> <sources>... [LIBS <libs>...])
#   A libFuzzer program (native-fuzz preset only). Built, not run by ctest.
function(qmr_add_fuzzer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${arg_LIBS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endfunction()
