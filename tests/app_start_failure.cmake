# A program that cannot start (here: no usable display platform) ends with the start failure text.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=no-such-platform ${APP} --automation
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(rc EQUAL 0)
  message(FATAL_ERROR "sonorvale started without a display platform")
endif()
if(NOT err MATCHES "error while running Sonorvale")
  message(FATAL_ERROR "missing start failure text:\n${err}")
endif()
