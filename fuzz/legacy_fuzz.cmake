# Shrink, reduce and implode through the item pipeline: one target per decoder
# from one harness. Seeds: tools/legacy_fuzz_seeds.py.
foreach(_legacy_method IN ITEMS unshrink:1 unreduce:2 explode:6)
  string(REPLACE ":" ";" _legacy_pair "${_legacy_method}")
  list(GET _legacy_pair 0 _legacy_name)
  list(GET _legacy_pair 1 _legacy_number)
  qmr_add_fuzzer(legacy_${_legacy_name}_fuzz ${CMAKE_CURRENT_LIST_DIR}/legacy_fuzz.cpp LIBS unzip_engine)
  target_include_directories(legacy_${_legacy_name}_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/unzip)
  target_compile_definitions(legacy_${_legacy_name}_fuzz PRIVATE QMR_LEGACY_METHOD=${_legacy_number})
endforeach()
