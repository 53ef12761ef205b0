# Windows resources every program of ours carries: a manifest, the version
# block and the program's icon.
#
#   velmor_win_resources(<target> NAME <file name without .exe>
#                        DESCRIPTION <text> [ICON_PNG <32x32 png> [ICON_ID <id>]])
#
# The manifest asks for no elevation (asInvoker: a program with "update",
# "setup" or "install" in its name and no manifest makes Windows ask for
# administrator rights), common controls 6, long paths and per-monitor DPI
# awareness. The icon is the PNG itself inside an icon group (Windows Vista
# and later, and Wine, read PNG icon images), so no .ico copy is kept.
# Only for Windows targets; elsewhere it does nothing.
if(WIN32)
  enable_language(RC)
endif()

set(_velmor_win_res_dir ${CMAKE_CURRENT_LIST_DIR}/win)

function(velmor_win_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(R "" "NAME;DESCRIPTION;ICON_PNG;ICON_ID" "" ${ARGN})
  if(NOT R_NAME OR NOT R_DESCRIPTION)
    message(FATAL_ERROR "velmor_win_resources needs NAME and DESCRIPTION")
  endif()
  if(NOT R_ICON_ID)
    set(R_ICON_ID 1)
  endif()
  set(VELMOR_RC_NAME ${R_NAME})
  set(VELMOR_RC_DESCRIPTION ${R_DESCRIPTION})
  set(VELMOR_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(VELMOR_RC_VERSION "${PROJECT_VERSION}")
  set(VELMOR_RC_MANIFEST ${_velmor_win_res_dir}/app.manifest)
  set(VELMOR_RC_ICON "")
  if(R_ICON_PNG)
    file(SIZE ${R_ICON_PNG} _size)
    # RT_ICON (3) holds the PNG; RT_GROUP_ICON (14) lists it: reserved 0,
    # type 1, one entry of 32 x 32, no palette, 1 plane, 32 bits, its size
    # and the RT_ICON id.
    set(VELMOR_RC_ICON
"1 3 \"${R_ICON_PNG}\"
${R_ICON_ID} 14 { 0, 1, 1, 0x2020, 0, 1, 32, ${_size}L, 1 }")
  endif()
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_app.rc)
  configure_file(${_velmor_win_res_dir}/app.rc.in ${_rc} @ONLY)
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS
    "${VELMOR_RC_MANIFEST};${R_ICON_PNG}")
  target_sources(${target} PRIVATE ${_rc})
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:RC>:-c65001>")
endfunction()
