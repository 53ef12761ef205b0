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
# Where the udev rule is installed, for the pages' FILES sections.
if(IS_ABSOLUTE "${_velmor_rules_dest}")
  set(VELMOR_RULE_PATH "${_velmor_rules_dest}/70-velmor-receiver.rules")
else()
  set(VELMOR_RULE_PATH "${CMAKE_INSTALL_PREFIX}/${_velmor_rules_dest}/70-velmor-receiver.rules")
endif()
# velmor_man_page(<target> <what it does, for the NAME line>)
# The page is named as the program is installed (VELMOR_INSTALLED_NAME), and
# help2man runs it under that name so that its help says so too. Sections
# help2man cannot tell from the help (FILES, SEE ALSO) come from
# packaging/man/<name>.h2m.in; a help's "Exit status:" becomes EXIT STATUS.
function(velmor_man_page target summary)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(name ${target} VELMOR_INSTALLED_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(page ${_velmor_man_dir}/${name}.1)
  set(run ${_velmor_man_dir}/bin/${name})
  set(include_args)
  set(include_in ${PROJECT_SOURCE_DIR}/packaging/man/${name}.h2m.in)
  if(EXISTS ${include_in})
    set(include ${_velmor_man_dir}/${name}.h2m)
    configure_file(${include_in} ${include} @ONLY)
    set(include_args --include=${include})
  endif()
  # The offscreen platform keeps a Qt program from needing a display even if
  # it looked for one before reading its options.
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_velmor_man_dir}/bin
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${target}> ${run}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${VELMOR_HELP2MAN} --no-info --no-discard-stderr --section=1
            --version-string=${PROJECT_VERSION} --name=${summary} ${include_args}
            --output=${page} ${run}
    COMMAND sed -i "s/^\\.SS \"Exit status:\"$/.SH \"EXIT STATUS\"/" ${page}
    COMMAND ${VELMOR_GZIP} -9nkf ${page}
    DEPENDS ${target} ${include}
    COMMENT "Writing the manual page of ${name}"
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
