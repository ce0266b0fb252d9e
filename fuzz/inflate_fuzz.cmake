# Inflate (methods 8 and 9) through the item pipeline.
qmr_add_fuzzer(inflate_fuzz ${CMAKE_CURRENT_LIST_DIR}/inflate_fuzz.cpp LIBS unzip_engine)
target_include_directories(inflate_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/unzip)
