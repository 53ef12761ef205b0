# update-cli.exe --help under Wine speaks of Windows: no udev rules, signals or
# hidraw nodes, and how Ctrl-C, Ctrl-Break and closing the console end it.
# Called by CTest with WINE and CLI.
execute_process(COMMAND ${WINE} ${CLI} --help
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "update-cli --help exited with ${rc}: ${out}${err}")
endif()
foreach(linux_only "udev" "SIGINT" "SIGTERM" "/dev/hidraw" "$ update-cli")
  string(FIND "${out}" "${linux_only}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the help speaks of ${linux_only}:\n${out}")
  endif()
endforeach()
foreach(windows "Ctrl-Break" "closing the console" "another program may be")
  string(FIND "${out}" "${windows}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the help does not say \"${windows}\":\n${out}")
  endif()
endforeach()
