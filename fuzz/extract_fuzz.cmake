# The whole extraction command (function 8): reading, item extraction,
# pipeline, inflate and output, with a check that nothing is written outside
# the destination.
qmr_add_fuzzer(extract_fuzz ${CMAKE_CURRENT_LIST_DIR}/extract_fuzz.cpp LIBS unzip_engine)
target_include_directories(extract_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/unzip)
