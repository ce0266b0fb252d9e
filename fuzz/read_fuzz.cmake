# The archive reading path: end records, zip64 records, directory, listing,
# selection and the comment commands on arbitrary files.
qmr_add_fuzzer(read_fuzz ${CMAKE_CURRENT_LIST_DIR}/read_fuzz.cpp
               ${CMAKE_SOURCE_DIR}/tests/reading/reading_support.cpp LIBS unzip_engine)
target_include_directories(read_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/unzip ${CMAKE_SOURCE_DIR}/tests/reading)
