# One run of update-cli.exe against the virtual receiver, with an image made
# by make-firmware-image.exe. Called by CTest with:
#   WINE, MAKE_IMAGE, CLI   the emulator and the two programs
#   IMAGE_ARGS              make-firmware-image's options, separated by '|';
#                           JUNK instead: a file that is no image at all
#   CLI_ARGS                update-cli's arguments before the image, separated by '|'
#   ANSWER                  a line given on standard input (empty: none)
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
string(REPLACE "|" ";" CLI_ARGS "${CLI_ARGS}")
set(input "${CMAKE_CURRENT_BINARY_DIR}/answer.txt")
if(ANSWER)
  file(WRITE ${input} "${ANSWER}\r\n")
else()
  file(WRITE ${input} "")
endif()
execute_process(COMMAND ${WINE} ${CLI} ${CLI_ARGS} ${image} INPUT_FILE ${input}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
message(STATUS "update-cli said:\n${out}")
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
