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

# qv_library(<name> [DEPS <targets...>]): a static library of the current folder.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  qv_collect_sources(srcs)
  if(NOT srcs)
    # A folder whose first source is still a header only.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# qv_tests([DEPS <targets...>]): one GoogleTest executable per test_*.cpp of the current folder,
# labelled with the folder path below tests/ ("gui/windows" -> "gui-windows"). Files that need a
# real display end in _x11.cpp and also carry the label x11.
function(qv_tests)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "-" label ${rel})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${label}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE qv_test_support ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    set(labels ${label})
    if(stem MATCHES "_x11$")
      list(APPEND labels x11)
    endif()
    gtest_discover_tests(${exe}
      TEST_PREFIX "${label}."
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT}
                 ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()

# qv_bench(<source> [DEPS <targets...>]): one Google Benchmark executable.
function(qv_bench src)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_filename_component(stem ${src} NAME_WE)
  add_executable(${stem} ${src})
  target_link_libraries(${stem} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
