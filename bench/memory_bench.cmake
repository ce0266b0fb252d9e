# One large deflated item into a memory block (function 9) against test mode
# (function 8 with testFlag) on the same item in the same run. Native only,
# never run by ctest.
add_executable(memory_bench ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp)
target_link_libraries(memory_bench PRIVATE unzip_engine)
target_include_directories(memory_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
