# Programs whose build-tree names are short and generic (update, update-cli)
# are installed on Linux under names of their own, so that the package claims
# no name another package may want. A Windows bundle is a folder of its own
# and keeps the short names.
#   velmor_install_program(<target> <installed name>)
# The installed name is kept in the target property VELMOR_INSTALLED_NAME
# (the manual page follows it).
function(velmor_install_program target installed_name)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(WIN32)
    set(installed_name ${target})
  endif()
  set_property(TARGET ${target} PROPERTY VELMOR_INSTALLED_NAME ${installed_name})
  if(installed_name STREQUAL target)
    return()
  endif()
  # install(TARGETS) cannot rename; its strip step has run when this does.
  set(dir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  install(CODE "file(RENAME \"${dir}/${target}\" \"${dir}/${installed_name}\")
message(STATUS \"Renamed: ${dir}/${installed_name}\")
list(REMOVE_ITEM CMAKE_INSTALL_MANIFEST_FILES \"${dir}/${target}\")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"${dir}/${installed_name}\")")
endfunction()
