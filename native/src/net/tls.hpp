#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

#include "net/trust_store.hpp"
#include "result.hpp"

// The one TLS client configuration of the network bridge. Everything goes through
// configure_client_tls, so curl (CURLOPT_SSL_CTX_FUNCTION) and Boost.Asio (ssl::context) get the
// same roots, versions, cipher suites and groups:
//   - trust: only the anchors of a TrustStore (the compiled-in roots unless a test says
//     otherwise), their name constraints enforced; never a store of the machine;
//   - versions: TLS 1.3 and TLS 1.2;
//   - cipher suites, in order: TLS_AES_256_GCM_SHA384, TLS_AES_128_GCM_SHA256,
//     TLS_CHACHA20_POLY1305_SHA256, then ECDHE-ECDSA and ECDHE-RSA each with AES-256-GCM,
//     AES-128-GCM and ChaCha20-Poly1305 (TLS 1.2);
//   - key-exchange groups, in order: X25519, secp256r1, secp384r1;
//   - no client certificate, no revocation checks.
namespace kelo::net {

enum class AlpnProtocols {
  kNone,
  kHttp,       // "h2", then "http/1.1"
  kWebSocket,  // "http/1.1" only: the upgrade needs HTTP/1.1
};

// Configures a client SSL_CTX (fresh from TLS_client_method()). The settings are fixed, so a
// failing OpenSSL call is a broken build and ends the process.
void configure_client_tls(SSL_CTX* context, AlpnProtocols alpn,
                          const TrustStore& trust = TrustStore::builtin());

// The name the server must prove: a host name is checked against the certificate's subject
// alternative DNS names only (never the common name, no partial wildcards) and sent as SNI; an
// IP address (IPv6 without brackets) is checked against its IP address entries and sends no SNI.
// The SSL_CTX form sets the check alone, for a client (curl) that creates one context per
// connection and sends SNI itself.
Result<bool> expect_peer_name(SSL* connection, std::string_view host);
Result<bool> expect_peer_name(SSL_CTX* context, std::string_view host);

// Boost.Asio contexts built on the same configuration; read-only once made, shared by reference.
std::shared_ptr<boost::asio::ssl::context> make_asio_tls_context(
    AlpnProtocols alpn, const TrustStore& trust = TrustStore::builtin());

// A client configuration as a value, for clients that build their SSL_CTX themselves. With
// curl: in CURLOPT_SSL_CTX_FUNCTION call apply() and expect_peer_name(ctx, host) for the hop's
// host; set CURLOPT_CAINFO and CURLOPT_CAPATH to NULL (else curl loads Debian's bundle first)
// and CURLOPT_SSL_VERIFYHOST to 0 (curl's own check falls back to the common name; ours,
// reported through the verify result that CURLOPT_SSL_VERIFYPEER checks, does not).
class TlsConfig {
 public:
  TlsConfig(AlpnProtocols alpn, TrustStore trust) : alpn_(alpn), trust_(std::move(trust)) {}

  void apply(SSL_CTX* context) const { configure_client_tls(context, alpn_, trust_); }
  AlpnProtocols alpn() const { return alpn_; }
  const TrustStore& trust() const { return trust_; }

 private:
  AlpnProtocols alpn_;
  TrustStore trust_;
};

// The base configuration: no ALPN.
TlsConfig base_tls_config(const TrustStore& trust = TrustStore::builtin());
// For the HTTP clients: ALPN "h2", then "http/1.1".
TlsConfig http_tls_config(const TrustStore& trust = TrustStore::builtin());
// For one wss connection: ALPN "http/1.1" only, as the shared Asio context the WebSocket
// stream keeps for the connection's life.
std::shared_ptr<boost::asio::ssl::context> ws_tls_config(
    const TrustStore& trust = TrustStore::builtin());

}  // namespace kelo::net
