# Run by CTest (through a program's TEST_INCLUDE_FILES, see qv_tests): lists a GoogleTest program's
# tests and writes one CTest test per test suite, <prefix><Suite>, that runs the suite's tests in
# one process (--gtest_filter=<Suite>.*). A sanitizer test process spends most of a second
# starting, more than most tests take; GoogleTest's own output names each failing test.
# SUITES_PER_PROCESS (default 1) runs that many suites in turn in one process, a CTest test named
# <prefix><Suite1>,<prefix><Suite2>,... The suites named in PROCESS_PER_TEST get a CTest test, and
# a process, per test: <prefix><Suite>.<Test>. TESTS_PER_PROCESS <n> instead runs every n tests in
# turn in one process, in the order listed, named <prefix><Suite>.<Test1>,<prefix><Suite>.<Test2>,...
#   qv_write_suite_tests(PROGRAM <path> PREFIX <prefix> TIMEOUT <seconds per test>
#                        LABELS <labels...> ENVIRONMENT <VAR=value...> WORKING_DIRECTORY <dir>
#                        [SUITES_PER_PROCESS <n> | TESTS_PER_PROCESS <n>]
#                        [PROCESS_PER_TEST <suites...>] [LAUNCHER <command...>]
#                        [PROCESSORS <n>] OUTPUT <file>)
# PROCESSORS (default 1): the CTest slots each test takes (see qv_tests). LAUNCHER: the command
# that starts the program (such as a private session bus's).
function(qv_write_suite_tests)
  cmake_parse_arguments(ARG "" "PROGRAM;PREFIX;TIMEOUT;WORKING_DIRECTORY;OUTPUT;SUITES_PER_PROCESS;TESTS_PER_PROCESS;PROCESSORS"
                        "LABELS;ENVIRONMENT;PROCESS_PER_TEST;LAUNCHER" ${ARGN})
  execute_process(COMMAND "${ARG_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARG_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
  endif()
  # Only suite and test names are read: the printed parameter values may hold list separators.
  string(REGEX REPLACE "[][;]" " " listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
      endif()
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      set(test "${CMAKE_MATCH_1}")
      if(NOT test MATCHES "^DISABLED_")
        if(NOT DEFINED tests_${suite})
          list(APPEND suites "${suite}")
          set(tests_${suite} "")
        endif()
        list(APPEND tests_${suite} "${test}")
      endif()
    endif()
  endforeach()
  if(NOT ARG_SUITES_PER_PROCESS)
    set(ARG_SUITES_PER_PROCESS 1)
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  set(script "")
  # A group of suites that share a process: its name lists each as <prefix><Suite>, so that
  # ctest -R <prefix><Suite> still finds it.
  set(names "")
  set(filters "")
  set(group_tests 0)
  set(grouped 0)
  list(LENGTH suites left)
  foreach(suite IN LISTS suites)
    math(EXPR left "${left} - 1")
    list(FIND ARG_PROCESS_PER_TEST "${suite}" per_test)
    if(per_test GREATER -1)
      foreach(test IN LISTS tests_${suite})
        _qv_add_gtest_run("${ARG_PREFIX}${suite}.${test}" "${suite}.${test}" ${ARG_TIMEOUT})
      endforeach()
    elseif(ARG_TESTS_PER_PROCESS)
      foreach(test IN LISTS tests_${suite})
        list(APPEND names "${ARG_PREFIX}${suite}.${test}")
        list(APPEND filters "${suite}.${test}")
        math(EXPR group_tests "${group_tests} + 1")
        if(group_tests EQUAL ARG_TESTS_PER_PROCESS)
          _qv_add_group_run()
        endif()
      endforeach()
    else()
      list(APPEND names "${ARG_PREFIX}${suite}")
      list(APPEND filters "${suite}.*")
      list(LENGTH tests_${suite} count)
      math(EXPR group_tests "${group_tests} + ${count}")
      math(EXPR grouped "${grouped} + 1")
    endif()
    if(grouped GREATER 0 AND (grouped EQUAL ARG_SUITES_PER_PROCESS OR left EQUAL 0))
      _qv_add_group_run()
    endif()
  endforeach()
  # The tests gathered last (TESTS_PER_PROCESS).
  if(group_tests GREATER 0)
    _qv_add_group_run()
  endif()
  file(WRITE "${ARG_OUTPUT}" "${script}")
endfunction()

# Appends to the caller's script a CTest test that runs the tests gathered in names and filters in
# one process, and starts a new gathering.
macro(_qv_add_group_run)
  # Each test keeps the time it had in a process of its own.
  math(EXPR timeout "${ARG_TIMEOUT} * ${group_tests}")
  string(REPLACE ";" "," name "${names}")
  string(REPLACE ";" ":" filter "${filters}")
  _qv_add_gtest_run("${name}" "${filter}" ${timeout})
  set(names "")
  set(filters "")
  set(group_tests 0)
  set(grouped 0)
endmacro()

# Appends to the caller's script a CTest test that runs the tests the filter names.
macro(_qv_add_gtest_run name filter timeout)
  set(launcher "")
  foreach(word IN LISTS ARG_LAUNCHER)
    string(APPEND launcher "[==[${word}]==] ")
  endforeach()
  string(APPEND script
         "add_test([==[${name}]==] ${launcher}[==[${ARG_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${ARG_LABELS}]==]"
         " TIMEOUT ${timeout} PROCESSORS ${ARG_PROCESSORS} ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]"
         " WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==])\n")
endmacro()
