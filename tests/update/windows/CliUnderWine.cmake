# One run of update-cli.exe against the virtual receiver, with an image made
# by make-firmware-image.exe. Called by CTest with:
#   WINE, MAKE_IMAGE, CLI   the emulator and the two programs
#   IMAGE_ARGS              make-firmware-image's options, separated by '|';
#                           JUNK instead: a file that is no image at all
#   EXPECT_EXIT             update-cli's exit status
#   EXPECT_TEXT, REJECT_TEXT  a text its output must / must not contain
set(image "cli-under-wine.dat")
string(REPLACE "|" ";" IMAGE_ARGS "${IMAGE_ARGS}")
if(IMAGE_ARGS STREQUAL "JUNK")
  file(WRITE ${image} "not a firmware image")
  set(rc 0)
else()
  execute_process(COMMAND ${WINE} ${MAKE_IMAGE} ${IMAGE_ARGS} ${image}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make-firmware-image failed (${rc}): ${out}${err}")
endif()
execute_process(COMMAND ${WINE} ${CLI} --device virtual --yes ${image}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "update-cli said:\n${out}${err}")
if(NOT rc EQUAL EXPECT_EXIT)
  message(FATAL_ERROR "update-cli exited with ${rc}, expected ${EXPECT_EXIT}")
endif()
string(FIND "${out}" "${EXPECT_TEXT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "update-cli did not say \"${EXPECT_TEXT}\"")
endif()
if(REJECT_TEXT)
  string(FIND "${out}" "${REJECT_TEXT}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "update-cli said \"${REJECT_TEXT}\"")
  endif()
endif()
