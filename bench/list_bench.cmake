# Listing a directory of 100,000 entries, against "7z l" on the same archive in
# the same run. Built natively, never run by ctest.
add_executable(list_bench ${CMAKE_CURRENT_LIST_DIR}/list_bench.cpp)
target_link_libraries(list_bench PRIVATE unzip_engine)
target_include_directories(list_bench PRIVATE ${CMAKE_SOURCE_DIR}/unzip ${CMAKE_CURRENT_LIST_DIR})
