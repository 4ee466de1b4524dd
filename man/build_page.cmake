# Turns one scdoc source into a manual page: scdoc writes the roff, tidy-roff.awk drops the
# empty paragraphs scdoc leaves around headings and indented blocks. Run with -P and
# SCDOC, AWK, TIDY, SOURCE and PAGE set.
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
