# Testing shrunk and imploded items (function 8 in test mode) against "7z t"
# on the same archives in the same run. Built natively, never run by ctest.
add_executable(legacy_bench ${CMAKE_CURRENT_LIST_DIR}/legacy_bench.cpp)
target_link_libraries(legacy_bench PRIVATE unzip_engine)
target_include_directories(legacy_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(legacy_bench PRIVATE "QMR_SHARED_FIXTURES_DIR=\"${QMR_SHARED_FIXTURES}\"")
