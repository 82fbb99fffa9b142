# Cross-compiles for Windows with mingw-w64's posix-threads toolchain, for the processor that the
# including toolchain file sets (CMAKE_SYSTEM_PROCESSOR: i686 or x86_64).
set(CMAKE_SYSTEM_NAME Windows)
set(hx_triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${hx_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${hx_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${hx_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${hx_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables carry their runtime: nothing needs to sit beside them under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and the demo run through the project's Wine runner.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run")
