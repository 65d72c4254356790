# Unity builds (QS_UNITY): each target's sources are compiled in batches, one
# translation unit per batch, so that the heavy outside headers are parsed
# once a batch instead of once a file. scripts/unity_groups.py forms the
# batches so that no two sources of one batch define the same file-local name;
# a few file-local names that many sources define (the file loggers, all
# named s_log, among them) and that no header uses are made distinct per
# source by a macro (QS_UNITY_PER_FILE_NAMES);
# the few sources that still cannot share a translation unit are listed in
# cmake/unity-exclude.txt (paths from the repository root) and compiled alone.
option(QS_UNITY "Compile each target's sources in batches" OFF)
# Static libraries join only with QS_UNITY_LIBRARIES: a program takes a whole
# batch from the archive for one symbol, and with it what the batch's other
# sources need, so programs grow several times over (a signature check hashes
# the whole file) and carry static initialisers they never used.
option(QS_UNITY_LIBRARIES "Batch the sources of static libraries too" OFF)
set(QS_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")
# Libraries compiled file by file: programs that bring their own log sink
# (WriteLogMessage) link only some of their objects, and a batch would drag
# in the rest.
set(QS_UNITY_SKIP_TARGETS keeperd_daemon Base Tavio_common)
# g++ warns of a type of the anonymous namespace used by a type with linkage
# only outside the main file, which every source of a batch is.
if(QS_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
set(QS_UNITY_PER_FILE_NAMES
  s_log kHeader kNotAvailable kInvalidArgument kType kBlanks kServer kPassword kPause kMaxStateFileBytes
  s_texts g_diagnostics FailingRandom Utf8 Plist MutableImpl ReadSmallFile Joined BusRecorder)

function(qs_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qs_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target exists.
function(qs_unity_batches)
  if(NOT QS_UNITY)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(list_file ${PROJECT_SOURCE_DIR}/cmake/unity-exclude.txt)
  set(script ${PROJECT_SOURCE_DIR}/scripts/unity_groups.py)
  file(STRINGS ${list_file} excluded REGEX "^[^#]")
  set(exclude_args)
  foreach(rel IN LISTS excluded)
    list(APPEND exclude_args --exclude ${PROJECT_SOURCE_DIR}/${rel})
  endforeach()
  set(per_file_code [=[
#ifndef QS_UNITY_LOCAL
#define QS_UNITY_CAT2(a, b) a##_##b
#define QS_UNITY_CAT(a, b) QS_UNITY_CAT2(a, b)
#define QS_UNITY_LOCAL(name) QS_UNITY_CAT(name, QS_UNITY_ID)
@defines@#endif
]=])
  set(defines "")
  set(per_file_args)
  foreach(name IN LISTS QS_UNITY_PER_FILE_NAMES)
    string(APPEND defines "#define ${name} QS_UNITY_LOCAL(${name})\n")
    list(APPEND per_file_args --per-file ${name})
  endforeach()
  string(REPLACE "@defines@" "${defines}" per_file_code "${per_file_code}")
  qs_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(manifest "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY" OR target IN_LIST QS_UNITY_SKIP_TARGETS)
      continue()
    endif()
    if(NOT QS_UNITY_LIBRARIES AND (type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY"))
      continue()
    endif()
    get_target_property(srcs ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
      UNITY_BUILD_UNIQUE_ID QS_UNITY_ID UNITY_BUILD_CODE_BEFORE_INCLUDE "${per_file_code}")
    foreach(src IN LISTS srcs)
      if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(c|cpp)$")
        continue()
      endif()
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
      string(APPEND manifest "${target}\t${dir}\t${abs}\n")
    endforeach()
  endforeach()
  set(manifest_file ${PROJECT_BINARY_DIR}/unity-manifest.txt)
  file(WRITE ${manifest_file} "${manifest}")
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} --size ${QS_UNITY_BATCH_SIZE} ${per_file_args} ${exclude_args}
    ${manifest_file} OUTPUT_VARIABLE groups RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "unity batches: ${script} failed")
  endif()
  string(REPLACE "\n" ";" groups "${groups}")
  foreach(row IN LISTS groups)
    if(row STREQUAL "")
      continue()
    endif()
    string(REPLACE "\t" ";" row "${row}")
    list(GET row 0 target)
    list(GET row 1 src)
    list(GET row 2 group)
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${group})
  endforeach()
  # Batches are formed at configure time: a source that gains a colliding
  # name needs a new cmake run.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file} ${script})
endfunction()
