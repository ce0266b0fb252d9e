# Inflate throughput against zlib and libdeflate on the same streams. The two
# references are linked into this program only, never into the engine.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LIBRARIES z deflate)
check_cxx_source_compiles([[
#include <zlib.h>
#include <libdeflate.h>
int main() { return zlibVersion() != nullptr && libdeflate_alloc_decompressor() != nullptr ? 0 : 1; }
]] QMR_BENCH_HAVE_REFERENCES)
unset(CMAKE_REQUIRED_LIBRARIES)

if(QMR_BENCH_HAVE_REFERENCES)
  add_executable(inflate_bench ${CMAKE_CURRENT_LIST_DIR}/inflate_bench.cpp)
  target_link_libraries(inflate_bench PRIVATE unzip_engine z deflate)
  target_include_directories(inflate_bench PRIVATE ${CMAKE_SOURCE_DIR}/unzip)
else()
  message(STATUS "qmr: inflate_bench skipped (zlib1g-dev:i386 and libdeflate-dev:i386 needed)")
endif()
