# cmake -DHELP=<programs> -DVERSION=<programs> -DPROJECT_VERSION=… -P ProgramOptions.cmake
# Each program answers --help (and those in VERSION --version) with exit status 0
# and without a display: the manual pages are made from these answers, on
# build machines that have none.
foreach(program ${HELP})
  execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${program} --help
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT result EQUAL 0 OR NOT out MATCHES "[Uu]sage")
    message(FATAL_ERROR "${program} --help gave ${result}:\n${out}\n${err}")
  endif()
endforeach()
foreach(program ${VERSION})
  get_filename_component(name ${program} NAME)
  execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${program} --version
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "${name} ${PROJECT_VERSION}\n")
    message(FATAL_ERROR "${program} --version gave ${result}:\n${out}\n${err}")
  endif()
endforeach()
