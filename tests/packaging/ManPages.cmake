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
endforeach()
