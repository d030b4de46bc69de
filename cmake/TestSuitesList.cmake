# Writes the ctest file of one test program: a test per GoogleTest suite.
# Run by verdano_suite_tests after the program is linked, with
# PROGRAM, OUT, PREFIX, WORKDIR and PROPS (the file of the suites' properties) set.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc
                TIMEOUT 120)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${_rc}):\n${_out}${_err}")
endif()

file(READ "${PROPS}" _props)
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_text "")
set(_count 0)
foreach(_line IN LISTS _lines)
  # A suite line starts in the first column and ends its name with a dot;
  # a typed or value-parameterised suite has a comment after it.
  if(_line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(_suite "${CMAKE_MATCH_1}")
    if(_suite MATCHES "^DISABLED_|/DISABLED_")
      continue()
    endif()
    set(_name "${PREFIX}${_suite}")
    string(APPEND _text
      "add_test([==[${_name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${_name}]==] PROPERTIES ${_props})\n")
    math(EXPR _count "${_count} + 1")
  endif()
endforeach()
if(_count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()
file(WRITE "${OUT}.tmp" "${_text}")
file(RENAME "${OUT}.tmp" "${OUT}")
