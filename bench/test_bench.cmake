# Testing a large corpus archive (function 8 in test mode) against "7z t" on
# the same archive in the same run. Built natively, never run by ctest.
add_executable(test_bench ${CMAKE_CURRENT_LIST_DIR}/test_bench.cpp)
target_link_libraries(test_bench PRIVATE unzip_engine)
target_include_directories(test_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
