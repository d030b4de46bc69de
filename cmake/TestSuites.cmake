# ctest runs each GoogleTest suite of a test program as one test: one process
# serves every case of the suite, so a sanitizer program's start-up and exit
# (shadow memory, static registries, the leak check) are paid once per suite
# instead of once per case. The suites are listed when the program is linked.
#
#   verdano_suite_tests(<target> [PREFIX <p>] [ENVIRONMENT <e>...] [PROPERTIES <k> <v>...])
#
# A single case still runs on its own through the program:
#   <program> --gtest_filter=Suite.Case

set(VERDANO_SUITE_LISTER "${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake")

function(verdano_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "PREFIX" "ENVIRONMENT;PROPERTIES")
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}")
  set(_list "${_dir}/${target}_suites.cmake")
  # The properties every suite of the program gets, as ctest file text.
  set(_props "WORKING_DIRECTORY [==[${_dir}]==] ENVIRONMENT [==[${_arg_ENVIRONMENT}]==]")
  foreach(_p IN LISTS _arg_PROPERTIES)
    string(APPEND _props " [==[${_p}]==]")
  endforeach()
  file(WRITE "${_dir}/${target}_props.txt" "${_props}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" "-DOUT=${_list}"
            "-DPREFIX=${_arg_PREFIX}" "-DWORKDIR=${_dir}" "-DPROPS=${_dir}/${target}_props.txt"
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
