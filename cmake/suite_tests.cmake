# Writes a CTest file with one test per GoogleTest test suite of a test
# program: the program runs once for each suite with --gtest_filter=SUITE.*,
# and its output names every test that failed or was still running when a
# time-out stopped it. Run after each link of the program (cmake -P) with
#   EXE      the test program
#   TARGET   its target name, which prefixes the test names
#   OUT      the CTest file to write
#   WORKDIR  the tests' working folder
#   TIMEOUT  seconds for one suite
#   COST     CTest's start-order weight
#   ENV      the tests' environment (one VAR=VALUE)
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}): ${err}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot, perhaps
  # followed by a comment naming a type parameter; test lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${TARGET}/${suite}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " TIMEOUT ${TIMEOUT} COST ${COST} ENVIRONMENT [==[${ENV}]==])\n")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${EXE} lists no test suite")
endif()
file(WRITE "${OUT}" "${script}")
