#include "net/tls.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <openssl/x509v3.h>

namespace kelo::net {
namespace {

constexpr const char* kTls13CipherSuites =
    "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kTls12CipherSuites =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kGroups = "X25519:P-256:P-384";

// ALPN in wire format: each protocol name preceded by its length.
constexpr unsigned char kHttpAlpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
constexpr unsigned char kWebSocketAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

[[noreturn]] void setting_failed(const char* what) {
  std::fprintf(stderr, "kelo: TLS configuration failed: %s\n", what);
  std::abort();
}

// OpenSSL knows nothing of constraints kept outside certificates: after its own checks pass,
// every certificate issued below a constrained anchor must satisfy the anchor's constraints.
int verify_with_name_constraints(int preverified, X509_STORE_CTX* store_context) {
  if (preverified != 1) return preverified;
  if (X509_STORE_CTX_get_error_depth(store_context) != 0) return 1;  // judged once, at the leaf

  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store_context);
  X509_STORE* store = X509_STORE_CTX_get0_store(store_context);
  const int length = sk_X509_num(chain);
  for (int issuer = length - 1; issuer > 0; --issuer) {
    const NAME_CONSTRAINTS* constraints =
        TrustStore::constraints_for(store, sk_X509_value(chain, issuer));
    if (constraints == nullptr) continue;
    for (int below = issuer - 1; below >= 0; --below) {
      const int outcome = NAME_CONSTRAINTS_check(sk_X509_value(chain, below),
                                                 const_cast<NAME_CONSTRAINTS*>(constraints));
      if (outcome != X509_V_OK) {
        X509_STORE_CTX_set_error_depth(store_context, below);
        X509_STORE_CTX_set_current_cert(store_context, sk_X509_value(chain, below));
        X509_STORE_CTX_set_error(store_context, outcome);
        return 0;
      }
    }
  }
  return 1;
}

Result<bool> set_expected_name(X509_VERIFY_PARAM* param, std::string_view host, bool& is_ip) {
  const std::string name(host);
  X509_VERIFY_PARAM_set_hostflags(
      param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  ASN1_OCTET_STRING* address = a2i_IPADDRESS(name.c_str());
  is_ip = address != nullptr;
  ASN1_OCTET_STRING_free(address);
  if (name.find('\0') != std::string::npos || name.empty()) {
    return Failure{"invalid TLS server name"};
  }
  const int ok = is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                       : X509_VERIFY_PARAM_set1_host(param, name.data(), name.size());
  if (ok != 1) return Failure{"invalid TLS server name"};
  return true;
}

}  // namespace

void configure_client_tls(SSL_CTX* context, AlpnProtocols alpn, const TrustStore& trust) {
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1) {
    setting_failed("protocol versions");
  }
  if (SSL_CTX_set_ciphersuites(context, kTls13CipherSuites) != 1) setting_failed("TLS 1.3 suites");
  if (SSL_CTX_set_cipher_list(context, kTls12CipherSuites) != 1) setting_failed("TLS 1.2 suites");
  if (SSL_CTX_set1_groups_list(context, kGroups) != 1) setting_failed("groups");

  // Shares the store (reference counted); whatever the context held before is released.
  SSL_CTX_set1_cert_store(context, trust.x509_store());
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verify_with_name_constraints);
  // The ALPN setter returns 0 on success, unlike the rest of OpenSSL.
  int alpn_status = 0;
  switch (alpn) {
    case AlpnProtocols::kNone:
      alpn_status = SSL_CTX_set_alpn_protos(context, nullptr, 0);
      break;
    case AlpnProtocols::kHttp:
      alpn_status = SSL_CTX_set_alpn_protos(context, kHttpAlpn, sizeof kHttpAlpn);
      break;
    case AlpnProtocols::kWebSocket:
      alpn_status = SSL_CTX_set_alpn_protos(context, kWebSocketAlpn, sizeof kWebSocketAlpn);
      break;
  }
  if (alpn_status != 0) setting_failed("ALPN");
}

Result<bool> expect_peer_name(SSL* connection, std::string_view host) {
  bool is_ip = false;
  Result<bool> set = set_expected_name(SSL_get0_param(connection), host, is_ip);
  if (!set) return set;
  // SSL_set_tlsext_host_name is a macro with a C cast; this is its expansion.
  std::string sni(host);
  if (!is_ip && SSL_ctrl(connection, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                         sni.data()) != 1) {
    return Failure{"invalid TLS server name"};
  }
  return true;
}

Result<bool> expect_peer_name(SSL_CTX* context, std::string_view host) {
  bool is_ip = false;
  return set_expected_name(SSL_CTX_get0_param(context), host, is_ip);
}

std::shared_ptr<boost::asio::ssl::context> make_asio_tls_context(AlpnProtocols alpn,
                                                                 const TrustStore& trust) {
  auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
  configure_client_tls(context->native_handle(), alpn, trust);
  return context;
}

TlsConfig base_tls_config(const TrustStore& trust) {
  return TlsConfig(AlpnProtocols::kNone, trust);
}

TlsConfig http_tls_config(const TrustStore& trust) {
  return TlsConfig(AlpnProtocols::kHttp, trust);
}

std::shared_ptr<boost::asio::ssl::context> ws_tls_config(const TrustStore& trust) {
  return make_asio_tls_context(AlpnProtocols::kWebSocket, trust);
}

}  // namespace kelo::net
