# GoogleTest from the distribution's source package, built with whatever toolchain
# configures this tree (mingw-w64 for Windows, gcc/clang -m32 for Linux), so the
# test programs never mix ABIs with a prebuilt library.
set(QMR_GOOGLETEST_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source folder")
if(NOT EXISTS "${QMR_GOOGLETEST_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found at ${QMR_GOOGLETEST_DIR}; run scripts/bootstrap")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory("${QMR_GOOGLETEST_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL SYSTEM)

include(GoogleTest)

# The project's own main(): see the comments in the source.
add_library(qmr_gtest_main STATIC "${CMAKE_CURRENT_LIST_DIR}/gtest_main/qmr_gtest_main.cpp")
target_link_libraries(qmr_gtest_main PUBLIC GTest::gtest)
