# Starts the program on the offscreen platform with a capture file, ends it with SIGTERM (as a
# session ending or `kill` does) and checks that it quit cleanly: exit code 0, the clean-exit
# marker written, and a capture file (when the engine ran) whose RIFF header counts every byte.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                        timeout --preserve-status -s TERM 6
                        ${APP} --automation --safe --data-dir ${WORK}/data --capture ${WORK}/cap.wav
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sonorvale did not quit cleanly on SIGTERM (exit ${rc})\n${out}\n${err}")
endif()
if(NOT EXISTS ${WORK}/data/last-clean-exit.txt)
  message(FATAL_ERROR "no clean-exit marker written after SIGTERM")
endif()
if(EXISTS ${WORK}/cap.wav)
  file(SIZE ${WORK}/cap.wav size)
  file(READ ${WORK}/cap.wav head LIMIT 8 HEX)
  string(SUBSTRING "${head}" 8 2 b0)
  string(SUBSTRING "${head}" 10 2 b1)
  string(SUBSTRING "${head}" 12 2 b2)
  string(SUBSTRING "${head}" 14 2 b3)
  math(EXPR riff "0x${b3}${b2}${b1}${b0} + 8")
  if(NOT riff EQUAL size)
    message(FATAL_ERROR "capture header counts ${riff} bytes, the file has ${size}")
  endif()
endif()
