# File names beyond the ANSI code page, given to make-firmware-image.exe and
# update-cli.exe under Wine: the file is made under its own name, and both
# programs show the name and its folders as they are (single backslashes, a
# character beyond the BMP in one piece). Called by CTest with WINE,
# MAKE_IMAGE and CLI.
file(REMOVE_RECURSE names)
file(MAKE_DIRECTORY names)
foreach(name "Прошивка.dat" "固件.dat" "🎮 fw.dat")
  execute_process(COMMAND ${WINE} ${MAKE_IMAGE} --section 0x4000:1024 names/${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${CMAKE_CURRENT_BINARY_DIR}/names/${name})
    message(FATAL_ERROR "make-firmware-image did not write ${name} (${rc}): ${out}${err}")
  endif()
  string(FIND "${out}" "${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "make-firmware-image showed the name as: ${out}")
  endif()

  execute_process(COMMAND ${WINE} ${CLI} info names/${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "update-cli info names/${name} (exit ${rc}):\n${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "update-cli info exited with ${rc}")
  endif()
  string(FIND "${out}" "\\names\\${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "update-cli did not show the path as \\names\\${name}")
  endif()
  string(FIND "${out}" "\\\\" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "update-cli doubled a backslash")
  endif()
endforeach()
