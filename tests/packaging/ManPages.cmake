# cmake -DPAGES=<man page files> -DMAN=<man> -P ManPages.cmake
# Renders each page as man -l would for a reader and fails on any warning.
foreach(page ${PAGES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8
                          ${MAN} --warnings -l ${page}
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "man -l ${page} failed (${result}):\n${err}")
  endif()
  get_filename_component(name ${page} NAME_WE)
  foreach(section NAME DESCRIPTION)
    if(NOT text MATCHES "\n${section}\n")
      message(FATAL_ERROR "${page} has no ${section} section:\n${text}")
    endif()
  endforeach()
  if(NOT text MATCHES "${name}")
    message(FATAL_ERROR "${page} does not name ${name}:\n${text}")
  endif()
  if(name STREQUAL "velmor-update-cli")
    foreach(section OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO")
      if(NOT text MATCHES "\n${section}\n")
        message(FATAL_ERROR "${page} has no ${section} section:\n${text}")
      endif()
    endforeach()
    # One example a line; an option's description under the option, not beside it
    # (justified: groff pads alternate lines from either side, so words may be
    # more than one space apart).
    if(NOT text MATCHES "\n +\\$ velmor-update-cli flash --yes fw-V1\\.07\\.dat\n +\\$ ")
      message(FATAL_ERROR "${page}: the examples run together:\n${text}")
    endif()
    if(NOT text MATCHES "\n +--virtual-version V\n +the +virtual +receiver's +version")
      message(FATAL_ERROR "${page}: an option's description sits on its line:\n${text}")
    endif()
    if(NOT text MATCHES "70-velmor-receiver\\.rules")
      message(FATAL_ERROR "${page} does not name the udev rule in FILES:\n${text}")
    endif()
  endif()
endforeach()
