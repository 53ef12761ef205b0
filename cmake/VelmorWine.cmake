# Wine as the tests run it: each loader the toolchain found is called through a
# script in the build folder that starts it without address space
# randomisation (cmake/wine-fixed-layout.sh.in says why). VELMOR_WINE,
# VELMOR_WINE64 and the emulator of the cross-built tests name these scripts.
function(velmor_wine_fixed_layout var name)
  if(NOT ${var})
    return()
  endif()
  set(loader ${${var}})
  set(script ${CMAKE_BINARY_DIR}/${name})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine-fixed-layout.sh.in ${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  set(${var} ${script} PARENT_SCOPE)
endfunction()

find_program(VELMOR_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
velmor_wine_fixed_layout(VELMOR_WINE wine)
velmor_wine_fixed_layout(VELMOR_WINE64 wine64)
if(VELMOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMOR_WINE})
endif()
