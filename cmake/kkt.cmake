# kkt_add_gtest(NAME name SOURCES ... LIBS ... [ENV VAR=VALUE ...] [LABELS ...])
# One executable per test file group; ctest learns its cases when it runs them,
# so the build never executes test binaries.
function(kkt_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kkt_test_harness GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${T_ENV}" LABELS "${T_LABELS}")
endfunction()

# kkt_add_benchmark(NAME name SOURCES ... LIBS ...): built, never run by the tests.
function(kkt_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT KKT_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} kkt_test_harness benchmark::benchmark Threads::Threads)
endfunction()

# kkt_glob_tests(PREFIX p DIR d LIBS ...): every d/test_*.cpp becomes the test
# program p_<name>, linked with LIBS.  A folder's owners add files, not lines.
function(kkt_glob_tests)
  cmake_parse_arguments(G "" "PREFIX;DIR;TIMEOUT" "LIBS;ENV;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${G_DIR}/test_*.cpp)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    string(REGEX REPLACE "^test_" "" _n ${_n})
    kkt_add_gtest(NAME ${G_PREFIX}_${_n} SOURCES ${_t} LIBS ${G_LIBS} ENV ${G_ENV} LABELS ${G_LABELS}
                  TIMEOUT ${G_TIMEOUT})
  endforeach()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(kkt_add_child_dirs)
  file(GLOB _children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_c ${_children})
    if(IS_DIRECTORY ${_c} AND EXISTS ${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endfunction()

# kkt_room(<library> [DEPS rooms...] [LIBS other libraries...]
#          [TEST_LIBS ...] [TEST_INCLUDES dirs...] [TEST_PREFIX p]
#          [TESTKIT [TESTKIT_LIBS ...]] [UNIT_TESTS names... [UNIT_LIBS ...]])
# One room of the service: a folder with include/ (its public headers, seen by
# the rooms that list it in DEPS), src/ (its sources and private headers,
# seen by nobody else) and tests/ (every tests/test_*.cpp becomes the test
# program <prefix>_<name>; the prefix is the parent folder's name unless
# given).  A file that includes another room's private header does not build;
# tests/check_includes.sh keeps relative paths from reaching around that.
#
# A room that others test against keeps its fixtures, fakes and helpers in
# testkit/ and says TESTKIT: the library <library>_testkit (headers, and
# testkit/*.cpp when there are any) with that folder on its users' include
# path, linked with the room and TESTKIT_LIBS (the test kits and libraries its
# helpers use).  (A room may still make its test kit itself, without TESTKIT.)  The
# room's own tests link it; another room's tests name it in TEST_LIBS, never
# a folder of that room.  The tests named in UNIT_TESTS (test_<name>.cpp)
# link only the room and UNIT_LIBS (e.g. kkt_core_testkit, the core's own
# fixture), not TEST_LIBS: no whole service, no toolkit.
function(kkt_room name)
  cmake_parse_arguments(R "TESTKIT" "TEST_PREFIX;TEST_TIMEOUT" "DEPS;LIBS;TEST_LIBS;TEST_INCLUDES;TESTKIT_LIBS;UNIT_TESTS;UNIT_LIBS"
                        ${ARGN})
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB _sources CONFIGURE_DEPENDS ${_dir}/src/*.cpp)
  if(NOT _sources)
    set(_sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${_dir}/include PRIVATE ${_dir}/src)
  target_link_libraries(${name} PUBLIC ${R_DEPS} ${R_LIBS})
  set(_kit "")
  if(R_TESTKIT)
    set(_kit ${name}_testkit)
    file(GLOB _kit_sources CONFIGURE_DEPENDS ${_dir}/testkit/*.cpp)
    if(_kit_sources)
      add_library(${_kit} STATIC ${_kit_sources})
      target_include_directories(${_kit} PUBLIC ${_dir}/testkit)
      target_link_libraries(${_kit} PUBLIC ${name} ${R_TESTKIT_LIBS} kkt_test_harness)
    else()
      add_library(${_kit} INTERFACE)
      target_include_directories(${_kit} INTERFACE ${_dir}/testkit)
      target_link_libraries(${_kit} INTERFACE ${name} ${R_TESTKIT_LIBS} kkt_test_harness)
    endif()
  endif()
  if(NOT R_TEST_PREFIX)
    get_filename_component(_parent ${_dir} DIRECTORY)
    get_filename_component(R_TEST_PREFIX ${_parent} NAME)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${_dir}/tests/test_*.cpp)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    string(REGEX REPLACE "^test_" "" _n ${_n})
    set(_target ${R_TEST_PREFIX}_${_n})
    if(_n IN_LIST R_UNIT_TESTS)
      kkt_add_gtest(NAME ${_target} SOURCES ${_t} LIBS ${name} ${R_UNIT_LIBS} TIMEOUT ${R_TEST_TIMEOUT})
    else()
      kkt_add_gtest(NAME ${_target} SOURCES ${_t} LIBS ${name} ${_kit} ${R_TEST_LIBS} TIMEOUT ${R_TEST_TIMEOUT})
    endif()
    # a room's tests see its private headers and its own test helpers
    target_include_directories(${_target} PRIVATE ${_dir}/src ${_dir}/tests ${R_TEST_INCLUDES})
  endforeach()
endfunction()

# kkt_add_fuzzer(NAME name SOURCES ... [LIBS ...] [INCLUDES dirs...] CORPUS dir [MAX_LEN n])
# A libFuzzer target (clang, AddressSanitizer + UndefinedBehaviorSanitizer),
# built only in a build configured with -DKKT_FUZZ=ON (scripts/test.d/fuzz.sh
# makes one in build/fuzz and runs every target for a bounded time).  Each
# target is listed with its corpus in <build>/fuzzers.txt.
function(kkt_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;MAX_LEN" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT KKT_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${F_INCLUDES})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(kkt_fuzzers ${F_NAME})
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${F_NAME} ${F_CORPUS} ${F_MAX_LEN}\n")
endfunction()

# kkt_app_room(<library> [same arguments as kkt_room]): a room of the cashier
# application (cashier/app/<room>, cashier/net/<room>), linked into cortalyfn.
# Rooms that the service program links too (money, util, fiscal, link) are
# named in kkt's own link line.
function(kkt_app_room name)
  kkt_room(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KKT_CASHIER_ROOMS ${name})
endfunction()
