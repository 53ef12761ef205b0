# cmake -DBUILD_DIR=… -DPREFIX=… -DEXPECTED=<paths under the prefix>
#       -DUNEXPECTED=<paths that must not be there> -DVID=… -P UserInstall.cmake
#
# Installs the build into PREFIX as an ordinary user (as "nobody" when run by
# root) and checks that every installed file lies under PREFIX and that the
# files a desktop user needs are there.
file(REMOVE_RECURSE ${PREFIX})
file(MAKE_DIRECTORY ${PREFIX})

set(run_as)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  find_program(SETPRIV setpriv REQUIRED)
  set(run_as ${SETPRIV} --reuid=65534 --regid=65534 --clear-groups)
  execute_process(COMMAND chown 65534:65534 ${PREFIX} COMMAND_ERROR_IS_FATAL ANY)
  # cmake --install writes its list of installed files into the build folder.
  file(TOUCH ${BUILD_DIR}/install_manifest.txt)
  execute_process(COMMAND chown 65534:65534 ${BUILD_DIR}/install_manifest.txt
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

execute_process(COMMAND ${run_as} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the install as an ordinary user failed (${result}):\n${out}\n${err}")
endif()

file(STRINGS ${BUILD_DIR}/install_manifest.txt installed)
if(NOT installed)
  message(FATAL_ERROR "the install wrote no files")
endif()
foreach(path ${installed})
  string(FIND "${path}" "${PREFIX}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "installed outside the prefix: ${path}")
  endif()
endforeach()
foreach(path ${EXPECTED})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${PREFIX}/${path}")
  endif()
endforeach()
# Short, generic names stay in the build tree.
foreach(path ${UNEXPECTED})
  if(EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "installed under its build-tree name: ${PREFIX}/${path}")
  endif()
endforeach()
foreach(path ${installed})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "the install manifest lists ${path}, which is not there")
  endif()
endforeach()

# The rule names the receiver by its vendor id as sysfs spells it.
math(EXPR vid "${VID}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" vid "${vid}")
string(TOLOWER "${vid}" vid)
while(NOT vid MATCHES "^....$")
  set(vid "0${vid}")
endwhile()
file(READ ${PREFIX}/lib/udev/rules.d/70-velmor-receiver.rules rule)
if(NOT rule MATCHES "ATTRS{idVendor}==\"${vid}\", ATTRS{idProduct}==\"320c\", TAG\\+=\"uaccess\"")
  message(FATAL_ERROR "the installed rule does not give access to ${vid}:320c:\n${rule}")
endif()
list(LENGTH installed count)
message(STATUS "${count} files installed under ${PREFIX} without root")
