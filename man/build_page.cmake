# Turns one scdoc source into a manual page: scdoc writes the roff, tidy-roff.awk drops the
# empty paragraphs scdoc leaves around headings and indented blocks, and gzip writes the
# compressed page that is installed (PAGE.gz, without a time stamp). Run with -P and
# SCDOC, AWK, TIDY, GZIP, SOURCE and PAGE set.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${PAGE}.roff
                RESULT_VARIABLE status ERROR_VARIABLE message)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}: ${message}")
endif()
execute_process(COMMAND ${AWK} -f ${TIDY} ${PAGE}.roff OUTPUT_FILE ${PAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tidying ${PAGE} failed")
endif()
file(REMOVE ${PAGE}.roff)
execute_process(COMMAND ${GZIP} -9nc ${PAGE} OUTPUT_FILE ${PAGE}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compressing ${PAGE} failed")
endif()
