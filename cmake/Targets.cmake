# Include paths follow the targets: headers are included by their path from the
# repository root ("common/SystemUtils/StringUtils.h"), but no target sees the
# repository root. Each target gets an include tree of its own in the build
# folder, holding one link to its source folder at that folder's path, so a
# header is found only by targets that link the library that owns it.
set(QS_INCLUDE_TREES ${PROJECT_BINARY_DIR}/include CACHE INTERNAL "per-target include trees")

# qs_expose(<target> <PUBLIC|INTERFACE|PRIVATE> <folder>)
#   Makes <folder> (absolute, inside the repository) includable by its path
#   from the repository root for <target> and, unless PRIVATE, its consumers.
function(qs_expose target scope folder)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
  set(tree ${QS_INCLUDE_TREES}/${target})
  get_filename_component(parent ${tree}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${tree}/${rel})
    file(CREATE_LINK ${folder} ${tree}/${rel} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${tree})
endfunction()

# qs_library(<name> [SHARED] [DIR <folder>] [DEPS <targets...>] [EXCLUDE <regex...>])
#   One library per component folder (DIR, default the current source folder):
#   every .cpp below it except tests/. Sources are globbed so that parts of one
#   component can be added side by side. DEPS are the libraries its sources
#   and headers use.
function(qs_library name)
  cmake_parse_arguments(ARG "SHARED" "DIR" "DEPS;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    get_filename_component(dir ${ARG_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE qs_flags ${ARG_DEPS})
    qs_expose(${name} INTERFACE ${dir})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_link_libraries(${name} PUBLIC qs_flags ${ARG_DEPS})
  qs_expose(${name} PUBLIC ${dir})
endfunction()

# qs_tests(<component> [DIR <folder>] [LIBS <targets...>])
#   One GoogleTest executable per component from <folder>/tests/**/*.cpp
#   (folder: the current source folder by default), its tests discovered for
#   CTest by qs_discover_tests.
# The ThreadSanitizer tree compiles only the test sources of the tests its
# stage runs (scripts/tsan-tests.txt), and every test source without tests.
option(QS_TSAN_TESTS_ONLY "With QS_TSAN, build only the tests scripts/tsan.sh runs" ON)
function(qs_tsan_sources var)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(selection ${PROJECT_SOURCE_DIR}/scripts/tsan-tests.txt)
  set(script ${PROJECT_SOURCE_DIR}/scripts/tsan_sources.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} ${selection} ${${var}}
    OUTPUT_VARIABLE kept RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${script} failed")
  endif()
  string(REPLACE "\n" ";" kept "${kept}")
  list(FILTER kept EXCLUDE REGEX "^$")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${selection} ${script})
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

function(qs_tests component)
  if(NOT QS_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    get_filename_component(dir ${ARG_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(QS_TSAN AND QS_TSAN_TESTS_ONLY)
    qs_tsan_sources(srcs)
  endif()
  if(NOT srcs)
    return()
  endif()
  set(exe ${component}_tests)
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${component} ${ARG_LIBS} qs_testsupport
    GTest::gmock GTest::gtest)
  target_compile_definitions(${exe} PRIVATE
    QS_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QS_BINARY_DIR="${PROJECT_BINARY_DIR}")
  qs_expose(${exe} PRIVATE ${dir}/tests)
  qs_discover_tests(${exe})
endfunction()

# CTest runs the tests of one test suite in one process (QS_TESTS_BY_SUITE,
# cmake/SuiteTests.cmake): a process of the sanitizer trees takes about
# 0.3 s to start and end, and most tests take far less. With it OFF each test
# runs in a process of its own (the ThreadSanitizer stage, which selects
# single tests).
option(QS_TESTS_BY_SUITE "One CTest test per test suite instead of per test" ON)

# qs_discover_tests(<test executable>): its tests for CTest, listed when CTest
# starts, by suite or one by one (QS_TESTS_BY_SUITE).
function(qs_discover_tests exe)
  if(NOT QS_TESTS_BY_SUITE)
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120)
    return()
  endif()
  # Written once the folder's qs_test_timeout calls have been read (a deferred
  # call expands its arguments when it runs, hence the EVAL).
  cmake_language(EVAL CODE "cmake_language(DEFER CALL qs_write_suite_discovery [[${exe}]])")
endfunction()

function(qs_write_suite_discovery exe)
  get_property(timeouts DIRECTORY PROPERTY QS_TEST_TIMEOUTS)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites_include.cmake)
  set(script ${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT "\
if(EXISTS [==[$<TARGET_FILE:${exe}>]==])
  include([==[${script}]==])
  if(NOT EXISTS [==[${out}]==] OR
     [==[$<TARGET_FILE:${exe}>]==] IS_NEWER_THAN [==[${out}]==] OR
     [==[${script}]==] IS_NEWER_THAN [==[${out}]==])
    qs_list_suites([==[$<TARGET_FILE:${exe}>]==] [==[${out}]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      [==[${timeouts}]==])
  endif()
  include([==[${out}]==])
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# qs_test_timeout(<test name> <seconds>): a longer time limit for one
# discovered test of this folder (the discovered tests get 120 s); by suite,
# its suite gets that much more time. The setting is read by CTest after the
# discovery.
function(qs_test_timeout name seconds)
  if(NOT QS_BUILD_TESTS)
    return()
  endif()
  if(QS_TESTS_BY_SUITE)
    set_property(DIRECTORY APPEND PROPERTY QS_TEST_TIMEOUTS "${name}=${seconds}")
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${name}" id)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/timeout_${id}.cmake)
  file(WRITE ${file} "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${seconds})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# qs_bundle(<target> FOLDER <bundle folder> EXECUTABLE <name> INFO <Info.plist>
#           RESOURCES <folder> SOURCES <sources...> LIBS <targets...>)
#   A loadable bundle: the module <FOLDER>/Contents/MacOS/<EXECUTABLE>, built
#   from SOURCES with hidden symbols (only what a source marks for export is
#   seen) and its own copies of the static LIBS, with Info.plist and the
#   Resources folder copied beside it; the folder is signed as one.
function(qs_bundle target)
  cmake_parse_arguments(ARG "" "FOLDER;EXECUTABLE;INFO;RESOURCES" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_EXECUTABLE} PREFIX "" SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ARG_FOLDER}/Contents/MacOS
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic)
  # A changed resource or Info.plist relinks the module, so the copy below
  # and the folder's signature follow it.
  file(GLOB_RECURSE resources CONFIGURE_DEPENDS ${ARG_RESOURCES}/*)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_INFO} ${resources})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${ARG_INFO} ${ARG_FOLDER}/Contents/Info.plist
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${ARG_RESOURCES} ${ARG_FOLDER}/Contents/Resources
    VERBATIM)
  qs_sign(${target} PATH ${ARG_FOLDER})
endfunction()
