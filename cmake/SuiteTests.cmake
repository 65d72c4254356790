# Read by CTest before the tests run (through qs_discover_tests): one CTest
# test per test suite of a GoogleTest executable, which runs the suite's
# tests in one process. Every test executable's include file reads this file,
# then lists its suites when the executable is newer than its list
# (qs_list_suites), then adds its tests from the list (qs_add_suite_test).

# qs_list_suites(<executable> <list file> <folder> <timeouts>): writes to the
# list file one qs_add_suite_test call per suite of the executable. Timeouts
# are <suite>.<test>=<seconds>;... for tests that need that much more time.
# Each suite may take 300 s, 10 s more for each of its tests, and the extra
# time of its tests; suites with more tests cost more, so that a run without
# earlier timings starts them first.
function(qs_list_suites exe out dir timeouts)
  execute_process(COMMAND "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${dir}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors
    RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${exe} --gtest_list_tests failed (${status}):\n${listing}${errors}")
  endif()
  # Parameters are shown after "#"; the names kept hold neither ";" nor
  # brackets.
  string(REGEX REPLACE "[ ]*#[^\n]*" "" listing "${listing}")
  string(REGEX REPLACE "[];[]" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_")
        set(suite "")
      endif()
    elseif(NOT suite STREQUAL "" AND line MATCHES "^  ([^ ]+)$")
      set(test "${CMAKE_MATCH_1}")
      if(NOT test MATCHES "^DISABLED_")
        if(NOT DEFINED count_${suite})
          list(APPEND suites "${suite}")
          set(count_${suite} 0)
          set(extra_${suite} 0)
        endif()
        math(EXPR count_${suite} "${count_${suite}} + 1")
        foreach(entry IN LISTS timeouts)
          if(entry MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL "${suite}.${test}")
            math(EXPR extra_${suite} "${extra_${suite}} + ${CMAKE_MATCH_2}")
          endif()
        endforeach()
      endif()
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    math(EXPR timeout "300 + 10 * ${count_${suite}} + ${extra_${suite}}")
    string(APPEND script "qs_add_suite_test([==[${suite}]==] [==[${exe}]==] [==[${dir}]==] "
      "${timeout} ${count_${suite}})\n")
  endforeach()
  file(WRITE "${out}" "${script}")
endfunction()

# qs_add_suite_test(<suite> <executable> <folder> <timeout> <cost>): the test
# is named after the suite; a suite of the same name in an executable read
# later is "<suite>@<executable's name>".
function(qs_add_suite_test suite exe dir timeout cost)
  get_property(taken GLOBAL PROPERTY QS_SUITE_TESTS)
  set(name "${suite}")
  list(FIND taken "${name}" at)
  if(at GREATER -1)
    get_filename_component(exe_name "${exe}" NAME)
    set(name "${suite}@${exe_name}")
  endif()
  set_property(GLOBAL APPEND PROPERTY QS_SUITE_TESTS "${name}")
  add_test("${name}" "${exe}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${dir}" TIMEOUT ${timeout} COST ${cost})
endfunction()
