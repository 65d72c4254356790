# Every outside library comes from Debian (scripts/install-deps.sh) and is found here once.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread date_time chrono filesystem regex locale system)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
# libcurl's headers alone: the HTTP client loads the library when it first
# needs it (common/HttpClientWrapper/CurlLibrary.h), so an idle daemon maps none
# of it. Sanitizer trees link it instead: clang 14's LeakSanitizer crashes at
# exit on the thread-local blocks of libraries loaded after start (those of
# libcurl's TLS and Kerberos libraries).
add_library(qs_curl INTERFACE)
target_include_directories(qs_curl SYSTEM INTERFACE
  $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
if(QS_SANITIZE OR QS_TSAN OR QS_BUILD_FUZZ)
  target_link_libraries(qs_curl INTERFACE CURL::libcurl)
  target_compile_definitions(qs_curl INTERFACE QS_CURL_LINKED)
endif()
find_package(ZLIB REQUIRED)

pkg_check_modules(LOG4CXX REQUIRED IMPORTED_TARGET liblog4cxx)
pkg_check_modules(ACE REQUIRED IMPORTED_TARGET ACE)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(APR REQUIRED IMPORTED_TARGET apr-1)
pkg_check_modules(APRUTIL REQUIRED IMPORTED_TARGET apr-util-1)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(GSOAP REQUIRED IMPORTED_TARGET gsoap++)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)

if(QS_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QS_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
