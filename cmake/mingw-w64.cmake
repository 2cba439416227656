# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 g++ (posix
# threads, for std::thread and friends). Use with scripts/build-windows.sh,
# or by hand:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQT_HOST_PATH=/usr \
#         -DMINGW_EXTRA_ROOTS="<qt6-mingw>;<gtest-mingw>" \
#         -DCMAKE_PREFIX_PATH="<qt6-mingw>;<gtest-mingw>" ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

# Target libraries come only from the MinGW sysroot and the cross-built
# prefixes in MINGW_EXTRA_ROOTS (Qt, GoogleTest), never from the host's own
# (a host GoogleTest would link and fail); programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${MINGW_EXTRA_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and gtest_discover_tests) run under Wine through a wrapper
# that gives them the MinGW runtime DLLs and a Wine prefix of their own.
if(NOT MINGW_NO_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
