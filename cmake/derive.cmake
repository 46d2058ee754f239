# Included by install scripts with MODE, IN, OUT (and GZIP) set: writes OUT
# from IN, beside first and then renamed, so that OUT is either complete or
# absent, also when two installs run at once.
#   MODE=crlf  the text with every line ended by CR LF
#   MODE=gzip  IN compressed by GZIP with -9n (best, no name and no time
#              stamp in the header: the same bytes at every build)
string(RANDOM LENGTH 8 partial_tag)
set(partial ${OUT}.${partial_tag}.partial)
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
if(MODE STREQUAL "crlf")
  file(READ ${IN} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${partial} "${text}")
elseif(MODE STREQUAL "gzip")
  execute_process(COMMAND ${GZIP} -9n -c ${IN} OUTPUT_FILE ${partial} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${partial})
    message(FATAL_ERROR "derive: ${GZIP} -9n ${IN} failed (${result})")
  endif()
else()
  message(FATAL_ERROR "derive: unknown MODE '${MODE}'")
endif()
file(RENAME ${partial} ${OUT})
