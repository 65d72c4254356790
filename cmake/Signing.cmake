# Code signing of the build's own programs.
#
# At configure time the build makes a development CA and three identities
# signed by it (application, installer and test) in ${QS_SIGNING_DIR}, inside
# the build tree; they are never part of the sources. The CA is the build's
# default pinned anchor, so the programs the build signs pass the checks of
# the programs it builds. A deployment points QS_CODESIGN_ANCHOR_FILE at the
# maker's CA instead. The test identity signs the build's test programs (peers
# that relay what they are given): the programs trust it only where a test
# names it (the setting CodeSigningTestIdentity).
#
# qs_sign(<target> [INSTALLER | TEST] [PATH <file-or-folder>])
#   After <target> is linked, writes the detached signature of its file (or of
#   PATH, for a bundle folder assembled by the target) beside it, made with the
#   application identity, or the installer or test identity.

set(QS_SIGNING_DIR ${PROJECT_BINARY_DIR}/signing CACHE INTERNAL "development signing identities")
set(QS_APPLICATION_SIGNING_IDENTITY "Developer ID Application: Korvel Networks" CACHE STRING
  "Identity of the maker's application signing certificate")
set(QS_INSTALLER_SIGNING_IDENTITY "Developer ID Installer: Korvel Networks" CACHE STRING
  "Identity of the maker's installer signing certificate")
set(QS_TEST_SIGNING_IDENTITY "Quillgate Development Test Programs" CACHE STRING
  "Identity of the build's test programs' signing certificate")
set(QS_CODESIGN_ANCHOR_FILE "${QS_SIGNING_DIR}/dev-ca.pem" CACHE FILEPATH
  "Pinned CA certificate that code signatures must chain to")

find_program(QS_OPENSSL_PROGRAM openssl REQUIRED)

function(_qs_openssl)
  execute_process(COMMAND ${QS_OPENSSL_PROGRAM} ${ARGN}
    WORKING_DIRECTORY ${QS_SIGNING_DIR}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Signing: openssl ${ARGN} failed: ${err}")
  endif()
endfunction()

# The CA is made once per build tree and kept: the programs signed so far
# keep passing. Each identity is made when it is missing or its name changed.
function(_qs_make_signing_identities)
  set(dir ${QS_SIGNING_DIR})
  file(MAKE_DIRECTORY ${dir})
  file(CHMOD ${dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(WRITE ${dir}/openssl.cnf
    "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
    "[ca_ext]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\n"
    "[leaf_ext]\nbasicConstraints = critical,CA:FALSE\nkeyUsage = critical,digitalSignature\n"
    "extendedKeyUsage = codeSigning\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always\n")
  if(NOT EXISTS ${dir}/dev-ca.pem OR NOT EXISTS ${dir}/dev-ca.key)
    _qs_openssl(req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
      -keyout dev-ca.key -out dev-ca.pem -days 3650 -config openssl.cnf -extensions ca_ext
      -subj "/O=Quillgate Development/CN=Quillgate Development Code Signing CA")
    file(CHMOD ${dir}/dev-ca.key PERMISSIONS OWNER_READ OWNER_WRITE)
    file(GLOB old ${dir}/*.identity)
    if(old)
      file(REMOVE ${old})
    endif()
  endif()
  foreach(kind application installer test)
    if(kind STREQUAL "application")
      set(identity "${QS_APPLICATION_SIGNING_IDENTITY}")
    elseif(kind STREQUAL "installer")
      set(identity "${QS_INSTALLER_SIGNING_IDENTITY}")
    else()
      set(identity "${QS_TEST_SIGNING_IDENTITY}")
    endif()
    if(EXISTS ${dir}/${kind}.identity AND EXISTS ${dir}/${kind}.pem AND EXISTS ${dir}/${kind}.key)
      file(READ ${dir}/${kind}.identity made)
      if(made STREQUAL identity)
        continue()
      endif()
    endif()
    _qs_openssl(req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
      -keyout ${kind}.key -out ${kind}.csr -config openssl.cnf -subj "/CN=${identity}")
    string(RANDOM LENGTH 15 ALPHABET 0123456789 serial)
    _qs_openssl(x509 -req -in ${kind}.csr -CA dev-ca.pem -CAkey dev-ca.key -set_serial 1${serial}
      -days 3650 -extfile openssl.cnf -extensions leaf_ext -out ${kind}.pem)
    file(REMOVE ${dir}/${kind}.csr)
    file(CHMOD ${dir}/${kind}.key PERMISSIONS OWNER_READ OWNER_WRITE)
    file(WRITE ${dir}/${kind}.identity "${identity}")
  endforeach()
endfunction()

_qs_make_signing_identities()

function(qs_sign target)
  cmake_parse_arguments(ARG "INSTALLER;TEST" "PATH" "" ${ARGN})
  set(kind application)
  if(ARG_INSTALLER)
    set(kind installer)
  elseif(ARG_TEST)
    set(kind test)
  endif()
  set(path "$<TARGET_FILE:${target}>")
  if(ARG_PATH)
    set(path "${ARG_PATH}")
  endif()
  add_dependencies(${target} tool_qs-sign)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:tool_qs-sign> --cert ${QS_SIGNING_DIR}/${kind}.pem
            --key ${QS_SIGNING_DIR}/${kind}.key "${path}"
    COMMENT "Signing ${target}"
    VERBATIM)
endfunction()
