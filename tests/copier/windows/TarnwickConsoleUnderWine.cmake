# tarnwick-console.exe as a script runs it: the file check of a good image and
# of a file that is none, and the answers when Wine shows no gamepad drive.
# Called by CTest with WINE, MAKE_IMAGE and CONSOLE.
function(run expectExit)
  execute_process(COMMAND ${WINE} ${CONSOLE} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "tarnwick-console ${ARGN} (exit ${rc}):\n${out}${err}")
  if(NOT rc EQUAL expectExit)
    message(FATAL_ERROR "tarnwick-console ${ARGN} exited with ${rc}, expected ${expectExit}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
function(expect text in)
  string(FIND "${in}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${text}\"")
  endif()
endfunction()

set(good "pad & image (1).dat")
execute_process(COMMAND ${WINE} ${MAKE_IMAGE} --image-version 1.7 --info-at R ${good}
  RESULT_VARIABLE rc OUTPUT_VARIABLE made ERROR_VARIABLE made)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make-gamepad-image failed (${rc}): ${made}")
endif()
run(0 --check ${good})
expect("code: 0" "${out}")
expect("version: V1.07" "${out}")

# Names beyond the ANSI code page: made under their own names and checked.
foreach(name "Прошивка.dat" "固件.dat")
  file(REMOVE ${name})
  execute_process(COMMAND ${WINE} ${MAKE_IMAGE} --image-version 1.5 ${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE made ERROR_VARIABLE made)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${CMAKE_CURRENT_BINARY_DIR}/${name})
    message(FATAL_ERROR "make-gamepad-image did not write ${name} (${rc}): ${made}")
  endif()
  expect("${name}" "${made}")
  run(0 --check ${name})
  expect("version: V1.05" "${out}")
endforeach()

file(WRITE junk.dat "not a firmware image")
run(2 --check junk.dat)
expect("code: -2" "${out}")

run(0 --help)
expect("Usage: tarnwick-console --check FILE" "${out}")
string(FIND "${out}" "window, with FILE" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "tarnwick-console's help speaks of a window")
endif()
run(0 --version)
expect("Tarnwick" "${out}")
# Wine's drives are fixed disks: never a gamepad, and nothing is written.
run(3 --list)
run(3 --copy ${good} --yes)
run(2)
expect("--check FILE" "${err}")
run(2 ${good})
expect("needs --check or --copy" "${err}")
run(2 --chek ${good})
expect("unknown option '--chek'" "${err}")
