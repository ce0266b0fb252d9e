# Cross toolchain: 32-bit Windows with mingw-w64, test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QMR_MINGW_PREFIX i686-w64-mingw32)
# The -posix variants: the win32 thread model lacks std::mutex, which googletest needs.
set(CMAKE_C_COMPILER   ${QMR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QMR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${QMR_MINGW_PREFIX}-windres)
set(CMAKE_AR           ${QMR_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${QMR_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QMR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static runtime: binaries import only KERNEL32, msvcrt and other system DLLs,
# so nothing from the mingw installation has to be copied into the Wine prefix.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest and gtest_discover_tests start every Windows program through this wrapper,
# which pins the Wine environment to the prefix inside the build tree.
get_filename_component(_qmr_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_qmr_root}/scripts/wine-run" CACHE FILEPATH
    "Runs a Windows program under Wine with the project's prefix")
