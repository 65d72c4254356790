# Warning and hardening flags shared by every target of ours, through one interface target.
add_library(qs_flags INTERFACE)
target_compile_options(qs_flags INTERFACE
  -Wall -Wextra
  $<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2>
  -fstack-protector-strong)
# Shared libraries record only the libraries they use.
target_link_options(qs_flags INTERFACE -Wl,--as-needed)
# Release deliverables keep only the code and data they reach: each function
# and object in a section of its own, the unreferenced ones dropped at link.
target_compile_options(qs_flags INTERFACE $<$<CONFIG:Release>:-ffunction-sections -fdata-sections>)
target_link_options(qs_flags INTERFACE $<$<CONFIG:Release>:-Wl,--gc-sections>)

# QS_LINKER=lld: the test trees of scripts/test.sh link with lld, which links
# the largest test executable in 1.7 s where GNU ld takes 9.6 s. Empty: the
# compiler's own linker, as for the programs.
set(QS_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(QS_LINKER)
  add_link_options(-fuse-ld=${QS_LINKER})
endif()

# Warnings are errors in our own code (outside headers come in as system
# includes) in the trees of the test run, which pass QS_WERROR=ON; a default
# build (a packager's, the main job's) shows a warning of a newer compiler
# without failing on it.
option(QS_WERROR "Treat warnings in our own code as errors" OFF)
if(QS_WERROR)
  target_compile_options(qs_flags INTERFACE -Werror)
endif()
target_compile_definitions(qs_flags INTERFACE BOOST_BIND_GLOBAL_PLACEHOLDERS)

if(QS_SANITIZE AND QS_TSAN)
  message(FATAL_ERROR "QS_SANITIZE and QS_TSAN exclude each other")
endif()
if(QS_SANITIZE)
  set(QS_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${QS_SAN_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  # Executables of this tree are not position independent: at this size a
  # PIE spends half its start-up (about 0.5 s) applying millions of relative
  # relocations, and CTest starts a test executable once for every test.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(QS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # The asio headers use atomic_thread_fence, which g++ warns of under
  # ThreadSanitizer.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
endif()

# The fuzz targets: every component library instrumented for libFuzzer's
# coverage, the fuzz executables add -fsanitize=fuzzer. In the ASan+UBSan
# tree (QS_SANITIZE) they share its sanitizers; alone they bring them.
if(QS_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  if(NOT QS_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
