# ctest runs the GoogleTest suites of a test program as its tests: one
# process serves every case of a suite, or of a batch of suites (BATCH), so a
# sanitizer program's start-up and exit (shared libraries, shadow memory,
# static registries, the leak check) are paid once per test instead of once
# per case. The suites are listed when the program is linked.
#
#   verdano_suite_tests(<target> [PREFIX <p>] [BATCH <n>] [ALONE <suite>...] [SPLIT <suite>...]
#                       [ENVIRONMENT <e>...] [PROPERTIES <k> <v>...])
#
# With BATCH, up to n plain suites of the program share one process (one
# test named after all of them, "SuiteA,SuiteB,..."): most suites run in a
# fraction of a second, less than the program's own start-up and exit. A
# batch holds at most 40 cases, and a value-parameterised or typed suite,
# which repeats one body over many values, keeps tests of its own (in
# parts of at most five cases, see TestSuitesList.cmake).
#
# ALONE names suites whose every case is slow on its own (each starts the
# engine as a process of its own, say): each of their
# cases becomes a test of its own ("Suite.Case"), so that no test holds
# several such runs and ctest spreads them over the cores. SPLIT names
# suites of many cases that each take a second or more (GL suites that
# draw and read back per case): they run in near-equal parts of at most
# five cases, as a parameterised suite does. Names of suites the program
# does not have are ignored.
#
# A single case still runs on its own through the program:
#   <program> --gtest_filter=Suite.Case

set(VERDANO_SUITE_LISTER "${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake")

function(verdano_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "PREFIX;BATCH" "ALONE;SPLIT;ENVIRONMENT;PROPERTIES")
  if(NOT _arg_BATCH)
    set(_arg_BATCH 1)
  endif()
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}")
  set(_list "${_dir}/${target}_suites.cmake")
  # The properties every suite of the program gets, as ctest file text.
  set(_props "WORKING_DIRECTORY [==[${_dir}]==] ENVIRONMENT [==[${_arg_ENVIRONMENT}]==]")
  foreach(_p IN LISTS _arg_PROPERTIES)
    string(APPEND _props " [==[${_p}]==]")
  endforeach()
  file(WRITE "${_dir}/${target}_props.txt" "${_props}")
  # A list cannot pass through the command line: the lister splits it at ",".
  list(JOIN _arg_ALONE "," _alone)
  list(JOIN _arg_SPLIT "," _split)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" "-DOUT=${_list}"
            "-DPREFIX=${_arg_PREFIX}" "-DBATCH=${_arg_BATCH}" "-DALONE=${_alone}" "-DSPLIT=${_split}"
            "-DWORKDIR=${_dir}" "-DPROPS=${_dir}/${target}_props.txt"
            -P "${VERDANO_SUITE_LISTER}"
    BYPRODUCTS "${_list}"
    VERBATIM)
  set(_include "${_dir}/${target}_include.cmake")
  file(WRITE "${_include}"
    "if(EXISTS \"${_list}\")\n"
    "  include(\"${_list}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()
