# Writes a CTest file with one test per GoogleTest test suite of a test
# program: the program runs once for each suite with --gtest_filter=SUITE.*,
# and its output names every test that failed or was still running when a
# time-out stopped it. A program that ends early with status 0 (an exit()
# inside a test) would skip the suite's later tests unseen: GoogleTest keeps
# the file named by TEST_PREMATURE_EXIT_FILE from its start to its normal
# end, and a suite whose program leaves it behind fails. Run after each link
# of the program (cmake -P) with
#   EXE      the test program
#   TARGET   its target name, which prefixes the test names
#   OUT      the CTest file to write
#   WORKDIR  the tests' working folder
#   TIMEOUT  seconds for one suite
#   COST     CTest's start-order weight
#   ENV      the tests' environment (one VAR=VALUE)
#   HASH     this script's checksum (unused here: a change of the script
#            changes the link rule, so every test program relinks and
#            writes its tests anew)
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}): ${err}")
endif()

# The suite's program runs under the shell, which checks GoogleTest's mark
# of an early end: $1 the mark file, then the command. A program killed by
# a signal ends the shell by the same signal, so CTest reports the crash.
set(wrapper [=[m=$1; shift; rm -f "$m"; TEST_PREMATURE_EXIT_FILE=$m "$@"; rc=$?
if [ $rc -eq 0 ] && [ -e "$m" ]; then
  echo "the test program ended before its last test (exit inside a test?)"; rc=1
fi
rm -f "$m"
[ $rc -gt 128 ] && kill -$((rc - 128)) $$
exit $rc]=])
get_filename_component(outdir "${OUT}" DIRECTORY)
set(markdir "${outdir}/${TARGET}_running")
file(MAKE_DIRECTORY "${markdir}")

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot, perhaps
  # followed by a comment naming a type parameter; test lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${TARGET}/${suite}")
    string(REPLACE "/" "_" mark "${suite}")
    string(APPEND script
      "add_test([==[${name}]==] /bin/sh -c [==[${wrapper}]==] sh [==[${markdir}/${mark}]==]"
      " [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " TIMEOUT ${TIMEOUT} COST ${COST} ENVIRONMENT [==[${ENV}]==])\n")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${EXE} lists no test suite")
endif()
file(WRITE "${OUT}" "${script}")
