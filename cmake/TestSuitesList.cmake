# Writes the ctest file of one test program: a test per GoogleTest suite, or
# per batch of suites (BATCH, see TestSuites.cmake). Run by verdano_suite_tests
# after the program is linked, with PROGRAM, OUT, PREFIX, BATCH, ALONE (suites
# whose cases run one a test) and SPLIT (suites run in parts), both separated
# by commas, WORKDIR and PROPS (the file of the suites' properties) set.
cmake_policy(SET CMP0057 NEW) # if(IN_LIST), which a script run must ask for
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc
                TIMEOUT 120)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${_rc}):\n${_out}${_err}")
endif()

file(READ "${PROPS}" _props)
if(NOT BATCH)
  set(BATCH 1)
endif()
set(_max_cases 40)
string(REPLACE "," ";" _alone "${ALONE}")
string(REPLACE "," ";" _split "${SPLIT}")
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")

set(_text "")
set(_count 0)
# Writes one test: its name and the program's filter.
macro(_write_test name filter)
  string(APPEND _text
    "add_test([==[${PREFIX}${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${PREFIX}${name}]==] PROPERTIES ${_props})\n")
  math(EXPR _count "${_count} + 1")
endmacro()

set(_batch "")
set(_batch_cases 0)
# Writes the plain suites gathered so far as one test.
macro(_flush_batch)
  if(NOT "${_batch}" STREQUAL "")
    list(JOIN _batch "," _name)
    list(TRANSFORM _batch APPEND ".*")
    list(JOIN _batch ":" _filter)
    _write_test("${_name}" "${_filter}")
  endif()
  set(_batch "")
  set(_batch_cases 0)
endmacro()

# A parameterised suite of more than five cases runs in parts of at most
# five, near-equal in size: its cases are the long ones (seeds, signal
# moments), and parts of them keep each test short while both cores work.
set(_part_size 5)
macro(_write_parameterised suite cases)
  list(LENGTH ${cases} _n)
  if(_n LESS_EQUAL _part_size)
    _write_test("${suite}" "${suite}.*")
  else()
    math(EXPR _parts "(${_n} + ${_part_size} - 1) / ${_part_size}")
    math(EXPR _last "${_parts} - 1")
    foreach(_p RANGE ${_last})
      # Part p takes cases [p * n / parts, (p + 1) * n / parts).
      math(EXPR _from "${_p} * ${_n} / ${_parts}")
      math(EXPR _to "(${_p} + 1) * ${_n} / ${_parts}")
      math(EXPR _len "${_to} - ${_from}")
      list(SUBLIST ${cases} ${_from} ${_len} _part)
      list(TRANSFORM _part PREPEND "${suite}.")
      list(JOIN _part ":" _filter)
      math(EXPR _k "${_p} + 1")
      _write_test("${suite}[${_k}/${_parts}]" "${_filter}")
    endforeach()
  endif()
endmacro()

# Adds a suite and its cases to the batch, or gives it tests of its own.
macro(_add_suite suite cases)
  list(LENGTH ${cases} _n)
  if("${suite}" IN_LIST _alone)
    # The batch being gathered goes on after them.
    foreach(_case IN LISTS ${cases})
      _write_test("${suite}.${_case}" "${suite}.${_case}")
    endforeach()
  elseif("${suite}" MATCHES "/" OR "${suite}" IN_LIST _split)
    _flush_batch()
    _write_parameterised("${suite}" ${cases})
  else()
    math(EXPR _with "${_batch_cases} + ${_n}")
    list(LENGTH _batch _in)
    if(_in GREATER_EQUAL BATCH OR (_in GREATER 0 AND _with GREATER _max_cases))
      _flush_batch()
    endif()
    list(APPEND _batch "${suite}")
    math(EXPR _batch_cases "${_batch_cases} + ${_n}")
  endif()
endmacro()

set(_suite "")
set(_cases "")
foreach(_line IN LISTS _lines)
  # A suite line starts in the first column and ends its name with a dot;
  # a typed or value-parameterised suite has a comment after it. Its cases
  # follow, indented, a parameterised one with a comment after it too.
  if(_line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(_next "${CMAKE_MATCH_1}")
    if(NOT _suite STREQUAL "")
      _add_suite("${_suite}" _cases)
    endif()
    set(_suite "${_next}")
    set(_cases "")
    if(_suite MATCHES "^DISABLED_|/DISABLED_")
      set(_suite "")
    endif()
  elseif(NOT _suite STREQUAL "" AND _line MATCHES "^  ([^ ]+)")
    set(_case "${CMAKE_MATCH_1}")
    if(NOT _case MATCHES "^DISABLED_")
      list(APPEND _cases "${_case}")
    endif()
  endif()
endforeach()
if(NOT _suite STREQUAL "")
  _add_suite("${_suite}" _cases)
endif()
_flush_batch()
if(_count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()
file(WRITE "${OUT}.tmp" "${_text}")
file(RENAME "${OUT}.tmp" "${OUT}")
