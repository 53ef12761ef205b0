# Manual pages in section 1, made at build time by help2man from each
# program's --help. The version comes from the project, so a page does not
# depend on how a program prints its own.
option(VELMOR_MAN_PAGES "Make and install manual pages (needs help2man)" ON)
if(NOT VELMOR_MAN_PAGES OR CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(VELMOR_HELP2MAN help2man)
find_program(VELMOR_GZIP gzip)
if(NOT VELMOR_HELP2MAN OR NOT VELMOR_GZIP)
  message(STATUS "help2man or gzip not found: no manual pages (Debian: apt-get install help2man)")
  return()
endif()

set(_velmor_man_dir ${CMAKE_BINARY_DIR}/man)
set(_velmor_man_pages)
# velmor_man_page(<target> <what it does, for the NAME line>)
function(velmor_man_page target summary)
  if(NOT TARGET ${target})
    return()
  endif()
  set(page ${_velmor_man_dir}/${target}.1)
  # The offscreen platform keeps a Qt program from needing a display even if
  # it looked for one before reading its options.
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_velmor_man_dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${VELMOR_HELP2MAN} --no-info --no-discard-stderr --section=1
            --version-string=${PROJECT_VERSION} --name=${summary} --output=${page}
            $<TARGET_FILE:${target}>
    COMMAND ${VELMOR_GZIP} -9nkf ${page}
    DEPENDS ${target}
    COMMENT "Writing the manual page of ${target}"
    VERBATIM)
  set(_velmor_man_pages ${_velmor_man_pages} ${page} PARENT_SCOPE)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

velmor_man_page(update "update the firmware of the Velmor USB receiver in a window")
velmor_man_page(update-cli "update the firmware of the Velmor USB receiver from a terminal")
velmor_man_page(Tarnwick "check a gamepad firmware image and copy it onto Velmor gamepads")
velmor_man_page(make-firmware-image "write a Velmor receiver firmware image for tests and demos")
velmor_man_page(make-gamepad-image "write a gamepad firmware image for Tarnwick, valid or broken")

add_custom_target(velmor_man_pages ALL DEPENDS ${_velmor_man_pages})
set(VELMOR_MAN_PAGES_BUILT ${_velmor_man_pages} CACHE INTERNAL "Manual pages this build writes")
