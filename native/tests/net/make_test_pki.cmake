# Runs make_test_pki.sh at configure time (again whenever the script changes) and embeds the
# two test anchors, the constrained one with the constraint ".tr" attached from outside as
# Mozilla attaches it to a real root.
set(KELO_TEST_PKI_DIR ${CMAKE_CURRENT_BINARY_DIR}/pki)
set(pki_script ${CMAKE_CURRENT_SOURCE_DIR}/make_test_pki.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pki_script})
file(SHA256 ${pki_script} script_hash)
set(stamp ${KELO_TEST_PKI_DIR}/made-by-${script_hash})
if(NOT EXISTS ${stamp})
  execute_process(COMMAND bash ${pki_script} ${KELO_OPENSSL_TOOL} ${KELO_TEST_PKI_DIR}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make_test_pki.sh failed (${status})")
  endif()
  file(TOUCH ${stamp})
endif()

execute_process(
  COMMAND ${KELO_OPENSSL_TOOL} x509 -in ${KELO_TEST_PKI_DIR}/constrained-root.pem -outform DER
          -out ${KELO_TEST_PKI_DIR}/constrained-root.der
  COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 ${KELO_TEST_PKI_DIR}/constrained-root.der constrained_fingerprint)
set(KELO_EXTRA_CONSTRAINT_${constrained_fingerprint} "3009a00730058203" "2e7472")

set(KELO_TEST_ANCHORS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/test_trust_anchors.cpp)
kelo_embed_trust_anchors(${KELO_TEST_ANCHORS_SOURCE} test_trust_anchors test_anchors.hpp
                         ${KELO_TEST_PKI_DIR}/root.pem ${KELO_TEST_PKI_DIR}/constrained-root.pem)
