# Helpers that keep the folder CMakeLists files to one line each.

# Sources of the current folder and its subfolders, leaving out subfolders that hold a library
# (or test group) of their own.
function(qv_collect_sources out)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB_RECURSE nested_lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list ${nested_lists})
    get_filename_component(nested_dir ${list} DIRECTORY)
    list(FILTER all EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# qv_library(<name> [HOT_LOOPS | CONTROL_CODE] [FOLDERS <folders...>] [DEPS <targets...>]
#            [SEPARATE <files...>]):
# a static library of the current folder. FOLDERS (paths from the project root) add folders whose
# code is part of the same library: the window framework and its native views call each other, so
# they are one library in two folders. SEPARATE names sources (paths from the current folder) that
# compile alone (see qv_library_sources). HOT_LOOPS marks a library whose loops take most of its
# tests' time: the sanitizer builds compile it at QV_HOT_LOOPS_OPTIMIZATION instead of
# QV_SANITIZE_OPTIMIZATION. CONTROL_CODE marks one that lays out windows, answers events and calls
# the others, with no loop over pixels or bytes of its own: the sanitizer build compiles it at
# QV_CONTROL_CODE_OPTIMIZATION (qv_control_code).
function(qv_library name)
  cmake_parse_arguments(ARG "HOT_LOOPS;CONTROL_CODE" "" "FOLDERS;DEPS;SEPARATE" ${ARGN})
  qv_collect_sources(srcs)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB_RECURSE extra CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(APPEND srcs ${extra})
  endforeach()
  if(NOT srcs)
    # A folder whose first source is still a header only.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  qv_library_sources(srcs ${name} "${ARG_SEPARATE}" ${srcs})
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  # Every function and object in a section of its own: a program linked with
  # qv_link_reached_code_only keeps only what it can reach, not whole eight-source batches.
  target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
  if(ARG_HOT_LOOPS AND (QV_SANITIZE OR QV_TSAN))
    target_compile_options(${name} PRIVATE ${QV_HOT_LOOPS_OPTIMIZATION})
  elseif(ARG_CONTROL_CODE)
    qv_control_code(${name})
  endif()
endfunction()

# qv_control_code(<target>): a target of control code (see qv_library), compiled at
# QV_CONTROL_CODE_OPTIMIZATION in the sanitizer build.
function(qv_control_code target)
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE ${QV_CONTROL_CODE_OPTIMIZATION})
  endif()
endfunction()

# The C++ sources of a library are compiled QV_LIBRARY_BATCH_SIZE to a file, as the test files are
# (_qv_batch_sources), in half to two thirds of the time they take one by one; a change to one
# source compiles its batch again. Sources named in SEPARATE (paths from the current folder)
# compile alone: names they declare at file scope clash with a neighbour's, a file-scope using
# directive of theirs would reach the next source, they carry compile options of their own, or
# they take so long alone that a neighbour's change should not compile them again.
set(QV_LIBRARY_BATCH_SIZE 8 CACHE STRING "Library sources compiled together in one file (1: each alone)")
function(qv_library_sources out name separate)
  _qv_batch_sources(srcs ${name} ${QV_LIBRARY_BATCH_SIZE} "${separate}" "" ${ARGN})
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# qv_tests([DEPS <targets...>] [TIMEOUT <seconds>]
#          [PROCESS_PER_TEST <suites...>] [SEPARATE <files...>]): every test_*.cpp of
# the current folder linked into one GoogleTest executable, <label>_tests, where the label is the
# folder path below tests/ ("gui/windows" -> "gui-windows"). Files that need a real display end in
# _x11.cpp and go into <label>_x11_tests, whose tests also carry the label x11. CTest runs the
# test suites of <label>_tests a few to a process, named <label>.<Suite>,..., and the tests of
# <label>_x11_tests a few to a process, named <label>.<Suite>.<Test>,...; the tests of the suites
# named in PROCESS_PER_TEST run each in a process of its own (those that only the end of a
# process sets back, such as the windows a test makes in process, whose objects keep one another
# after the window is deleted), and so do all the display tests of a folder given
# PROCESS_PER_DISPLAY_TEST (the main window's: a second main window in a process leaves the
# first one's objects behind, which the leak check at the end reports).
# SEPARATE names test files that compile alone (see _qv_batch_sources).
function(qv_tests)
  cmake_parse_arguments(ARG "PROCESS_PER_DISPLAY_TEST" "TIMEOUT" "DEPS;PROCESS_PER_TEST;SEPARATE"
                        ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "-" label ${rel})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  set(display_sources ${sources})
  list(FILTER sources EXCLUDE REGEX "_x11\\.cpp$")
  list(FILTER display_sources INCLUDE REGEX "_x11\\.cpp$")
  foreach(kind plain x11)
    if(kind STREQUAL "plain")
      set(srcs ${sources})
      set(exe ${label}_tests)
      set(labels ${label})
    else()
      set(srcs ${display_sources})
      set(exe ${label}_x11_tests)
      set(labels ${label} x11)
    endif()
    if(NOT srcs)
      continue()
    endif()
    _qv_check_unique_suites(${exe} ${srcs})
    _qv_files_in_own_namespace(namespaced ${srcs})
    _qv_batch_sources(srcs ${exe} ${QV_TEST_BATCH_SIZE} "${ARG_SEPARATE}" "${namespaced}" ${srcs})
    add_executable(${exe} ${srcs})
    target_link_libraries(${exe} PRIVATE qv_test_support qv_test_home ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    if(QV_SANITIZE)
      target_link_libraries(${exe} PRIVATE qv_sanitizer_defaults)
      target_compile_options(${exe} PRIVATE ${QV_TEST_OPTIMIZATION})
      qv_link_without_pie(${exe})
    elseif(QV_TSAN)
      target_link_libraries(${exe} PRIVATE qv_tsan_defaults)
    endif()
    if(kind STREQUAL "x11")
      _qv_run_on_private_session_bus(${exe})
    endif()
    set(tests_per_process ${QV_X11_TESTS_PER_PROCESS})
    if(ARG_PROCESS_PER_DISPLAY_TEST)
      set(tests_per_process 1)
    endif()
    _qv_add_suite_tests(${exe} ${label} "${labels}" ${ARG_TIMEOUT} "${ARG_PROCESS_PER_TEST}" ${tests_per_process})
  endforeach()
endfunction()

# The test files of a program without windows are compiled QV_TEST_BATCH_SIZE to a file: the
# compiler then reads GoogleTest and the headers the files share once for all of them, which takes
# about a third of the time. The generated files name the sources by their path from the project
# root, so that they compile the same in every clone and the compiler cache serves them. A test
# file whose file-scope helpers would clash with a neighbour's keeps them in a namespace named
# after the file (test_gif_codec.cpp: gif_codec_test) and is batched with the other files that do
# (_qv_files_in_own_namespace): alone, a file spends twice the processor time. Files named in SEPARATE
# compile alone: they include Xlib (directly or through tests/app/ProgramFixture.h), whose macros
# (None, Status, Bool) would reach the files after them. A precompiled header of GoogleTest and
# the standard headers, shared by every test program, saved only 6% of their compile time (5% of
# the window tests'), compiling the header took back about a tenth of that, and the compiler
# cache serves its users only with looser checks: not used.
set(QV_TEST_BATCH_SIZE 8 CACHE STRING "Test files compiled together in one file (1: each alone)")
function(_qv_batch_sources out prefix size separate namespaced)
  set(alone "")
  set(together "")
  set(apart "")
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    if(rel IN_LIST separate OR NOT src MATCHES "\\.cpp$")
      list(APPEND alone ${src})
    elseif(src IN_LIST namespaced)
      list(APPEND apart ${src})
    else()
      list(APPEND together ${src})
    endif()
  endforeach()
  _qv_batch_files(batches ${prefix} ${size} ${together})
  _qv_batch_files(namespaced_batches ${prefix}_namespaced ${size} ${apart})
  set(${out} ${batches} ${namespaced_batches} ${alone} PARENT_SCOPE)
endfunction()

# The test files that keep their names in a namespace named after the file (a line
# "namespace <name>_test {"). They are batched among themselves: a using-directive of theirs
# shows its namespace's names as if declared at file scope, where they would meet a neighbour's
# file-scope names of the same spelling.
function(_qv_files_in_own_namespace out)
  set(found "")
  foreach(src ${ARGN})
    file(STRINGS ${src} lines REGEX "^namespace [a-z0-9_]+_test {$")
    if(lines)
      list(APPEND found ${src})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Files <prefix>_batch_<n>.cpp in the current binary folder, each including up to <size> of the
# sources by their path from the project root (a size below 2 leaves the sources as they are).
function(_qv_batch_files out prefix size)
  if(size LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(batches "")
  set(content "")
  set(count 0)
  list(LENGTH ARGN left)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR left "${left} - 1")
    if(count EQUAL size OR left EQUAL 0)
      list(LENGTH batches index)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_batch_${index}.cpp)
      # Rewritten only when its list changes: a new date would compile it again.
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
      list(APPEND batches ${batch})
      set(content "")
      set(count 0)
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# The tests of a program without windows: one CTest test per QV_SUITES_PER_PROCESS test suites
# (<label>.<Suite>,...), listed when CTest starts and the program is newer than the list
# (cmake/GTestSuites.cmake). The programs that open real windows run QV_X11_TESTS_PER_PROCESS
# tests in turn in a process (<label>.<Suite>.<Test>,...), on a session bus and an X server of its
# own: starting them cost a display test a second and a half of a core, most of a short test.
# A sanitizer test process spends half a second of a core starting and, at its end, scanning its
# memory for leaks: eight suites a process halve those.
set(QV_SUITES_PER_PROCESS 8 CACHE STRING "Test suites run in turn in one process")
# The tests without windows keep a core busy; those with windows spend half their time waiting
# for the X server, the other process or a file. scripts/test.sh offers CTest two slots a core
# and the tests without windows take two each, so that the waiting tests run two to a core.
set(QV_PLAIN_TEST_PROCESSORS 2 CACHE STRING "CTest slots a test without windows takes")
set(QV_X11_TESTS_PER_PROCESS 3 CACHE STRING "Tests with real windows run in turn in one process")
function(_qv_add_suite_tests exe label labels timeout per_test_suites x11_tests_per_process)
  # Without windows: suites a few to a process, each taking QV_PLAIN_TEST_PROCESSORS slots.
  set(grouping "SUITES_PER_PROCESS ${QV_SUITES_PER_PROCESS}")
  set(processors ${QV_PLAIN_TEST_PROCESSORS})
  set(launcher "")
  if("x11" IN_LIST labels)
    set(grouping "TESTS_PER_PROCESS ${x11_tests_per_process}")
    set(processors 1)
    get_target_property(launcher ${exe} CROSSCOMPILING_EMULATOR)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites_include.cmake)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  set(script ${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(source_dir ${PROJECT_SOURCE_DIR})
  string(CONFIGURE [[
set(program [==[$<TARGET_FILE:@exe@>]==])
if(EXISTS "${program}")
  if(NOT EXISTS [==[@list_file@]==] OR NOT [==[@list_file@]==] IS_NEWER_THAN "${program}"
     OR NOT [==[@list_file@]==] IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
     OR NOT [==[@list_file@]==] IS_NEWER_THAN [==[@script@]==])
    include([==[@script@]==])
    qv_write_suite_tests(PROGRAM "${program}" PREFIX [==[@label@.]==] TIMEOUT @timeout@
                         LABELS [==[@labels@]==] ENVIRONMENT [==[QV_SOURCE_DIR=@source_dir@]==]
                         WORKING_DIRECTORY [==[@dir@]==] @grouping@ LAUNCHER [==[@launcher@]==]
                         PROCESS_PER_TEST @per_test_suites@ PROCESSORS @processors@
                         OUTPUT [==[@list_file@]==])
  endif()
  include([==[@list_file@]==])
else()
  add_test(@exe@_NOT_BUILT @exe@_NOT_BUILT)
endif()
]] content @ONLY)
  file(GENERATE OUTPUT ${include_file} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# A program that keeps only the code it can reach from its own and drops every shared library
# only unreached code called. The PDF page renderer's process starts for a single small page: the
# batched objects of the base and platform libraries otherwise bring the run loop (GLib and
# PCRE2) and the mail lookup (the resolver) into a process that calls neither, and their loading,
# relocation and teardown cost each start about a twentieth of its processor time.
function(qv_link_reached_code_only exe)
  target_link_options(${exe} PRIVATE LINKER:--gc-sections LINKER:--as-needed)
endfunction()

# The sanitizer build's programs are linked at a fixed address. The sanitizer runtimes describe
# every global and every checked operation in data that points at names and types: a
# position-independent test program spends about a tenth of its start relocating itself, and the
# program proper (1.5 million relocations in 43 MB of data) about a sixth, each relocated page
# copied on write. A fixed address also makes a program a quarter smaller, so it links faster.
# What the sanitizers check does not change; the release build stays position-independent.
function(qv_link_without_pie exe)
  target_link_options(${exe} PRIVATE -no-pie)
endfunction()

# Each test process of a program that opens real windows runs on a session bus of its own, ended
# with it: without one GLib would start a desktop-wide bus through dbus-launch (where dbus-x11 is
# installed) that outlives the test's X server and ends the test with SIGTERM, and whatever
# services the machine's bus offers would change what the windows do.
find_program(QV_DBUS_RUN_SESSION dbus-run-session)
function(_qv_run_on_private_session_bus exe)
  if(NOT QV_DBUS_RUN_SESSION)
    message(FATAL_ERROR "dbus-run-session is missing (package dbus-daemon; scripts/setup.sh installs it)")
  endif()
  # The test listing (cmake/GTestSuites.cmake) puts this launcher before the program.
  # NO_AT_BRIDGE: the accessibility bus the toolkit would start on that bus outlives it, holding
  # CTest's output open until the timeout; a test that reads the accessibility tree unsets it.
  set_target_properties(${exe} PROPERTIES
                        CROSSCOMPILING_EMULATOR "env;NO_AT_BRIDGE=1;${QV_DBUS_RUN_SESSION};--")
endfunction()

# Files linked into one executable must not share a test suite: a TEST_F suite of two fixtures
# fails at run time, and two fixture classes of one name break the one-definition rule silently.
function(_qv_check_unique_suites exe)
  set(seen "")
  foreach(src ${ARGN})
    file(STRINGS ${src} lines
         REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\([ \t]*[A-Za-z_][A-Za-z0-9_]*")
    set(suites "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*[A-Z_]+[ \t]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*).*" "\\1" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
    list(REMOVE_DUPLICATES suites)
    get_filename_component(name ${src} NAME)
    foreach(suite IN LISTS suites)
      if(DEFINED _qv_suite_${suite})
        message(FATAL_ERROR "Test suite '${suite}' is defined in both ${_qv_suite_${suite}} and "
                            "${name}, which are linked into ${exe}: give each suite a name of its own.")
      endif()
      set(_qv_suite_${suite} ${name})
    endforeach()
  endforeach()
endfunction()

# qv_bench(<source> [DEPS <targets...>]): one Google Benchmark executable.
function(qv_bench src)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(stem ${src} NAME_WE)
  add_executable(${stem} ${src})
  target_link_libraries(${stem} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
