# Shared part of the MinGW-w64 toolchain files; VELMOR_MINGW_TRIPLE names the target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VELMOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMOR_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VELMOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the programs run from a plain folder or a zip, with no MinGW runtime
# DLLs beside them (and Wine finds none either).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine (through cmake/VelmorWine.cmake). The 64-bit loader is
# called directly: the plain "wine" wrapper starts the 32-bit loader first.
if(VELMOR_MINGW_TRIPLE MATCHES "^x86_64")
  find_program(VELMOR_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
  if(NOT VELMOR_WINE)
    find_program(VELMOR_WINE NAMES wine64 wine)
  endif()
else()
  find_program(VELMOR_WINE NAMES wine)
endif()
