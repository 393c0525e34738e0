#include "net/tls.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_anchors.hpp"

extern char** environ;

namespace kelo::net {
namespace {

const std::string kPki = KELO_TEST_PKI_DIR;

std::string pki(const std::string& name) {
  return kPki + "/" + name;
}

// A port that was free a moment ago on 127.0.0.1.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `openssl s_server -www` on 127.0.0.1, stopped (by its own pid) when the object goes.
class TlsPeer {
 public:
  TlsPeer(const std::string& certificate, std::vector<std::string> options = {}) {
    port_ = free_port();
    log_ = ::testing::TempDir() + "s_server-" + std::to_string(port_) + ".log";
    std::vector<std::string> args = {KELO_OPENSSL_TOOL,
                                     "s_server",
                                     "-www",
                                     "-accept",
                                     "127.0.0.1:" + std::to_string(port_),
                                     "-cert",
                                     pki(certificate + ".pem"),
                                     "-key",
                                     pki(certificate + ".key")};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid_ = 0;

    // s_server prints ACCEPT once it listens.
    for (int i = 0; i < 200 && pid_ != 0; ++i) {
      if (read_file(log_).find("ACCEPT") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "s_server did not start: " << read_file(log_);
  }
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;
  ~TlsPeer() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  std::uint16_t port() const { return port_; }
  // What s_server has written so far (with -trace: every handshake message it saw).
  std::string output() const { return read_file(log_); }

 private:
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
  std::string log_;
};

struct SslCtxFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
  void operator()(SSL* connection) const { SSL_free(connection); }
};

struct Handshake {
  bool ok = false;
  long verify_result = X509_V_OK;
  std::string alpn;
  std::string version;
  std::string error;
};

TlsConfig test_config(AlpnProtocols alpn) {
  return TlsConfig(alpn, test_support::builtin_and_test_roots());
}

// One TLS handshake with our configuration over a plain OpenSSL socket BIO.
Handshake handshake(std::uint16_t port, const std::string& peer_name, const TlsConfig& config) {
  Handshake outcome;
  const std::unique_ptr<SSL_CTX, SslCtxFree> context(SSL_CTX_new(TLS_client_method()));
  config.apply(context.get());
  const std::unique_ptr<SSL, SslFree> connection(SSL_new(context.get()));
  const Result<bool> named = expect_peer_name(connection.get(), peer_name);
  if (!named) {
    outcome.error = named.failure();
    return outcome;
  }
  BIO* socket = BIO_new_connect(("127.0.0.1:" + std::to_string(port)).c_str());
  SSL_set_bio(connection.get(), socket, socket);  // the connection owns the BIO now
  ERR_clear_error();
  outcome.ok = SSL_connect(connection.get()) == 1;
  outcome.verify_result = SSL_get_verify_result(connection.get());
  if (!outcome.ok) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    outcome.error = text;
  } else {
    const unsigned char* protocol = nullptr;
    unsigned length = 0;
    SSL_get0_alpn_selected(connection.get(), &protocol, &length);
    outcome.alpn.assign(reinterpret_cast<const char*>(protocol), length);
    outcome.version = SSL_get_version(connection.get());
    SSL_shutdown(connection.get());
  }
  return outcome;
}

struct VerifyCase {
  const char* name;
  const char* certificate;  // s_server's certificate (the chain file for leaves below a CA)
  const char* chain;        // extra certificates s_server sends, or nullptr
  const char* peer_name;
  long expected;  // X509_V_OK or the verification error
};

class TlsVerification : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(TlsVerification, JudgesTheServerCertificate) {
  const VerifyCase& c = GetParam();
  std::vector<std::string> options;
  if (c.chain != nullptr) options = {"-cert_chain", pki(c.chain)};
  TlsPeer peer(c.certificate, options);
  const Handshake outcome = handshake(peer.port(), c.peer_name, test_config(AlpnProtocols::kHttp));
  EXPECT_EQ(outcome.verify_result, c.expected)
      << X509_verify_cert_error_string(outcome.verify_result);
  EXPECT_EQ(outcome.ok, c.expected == X509_V_OK) << outcome.error;
}

INSTANTIATE_TEST_SUITE_P(
    Tls, TlsVerification,
    ::testing::Values(
        VerifyCase{"GoodByName", "good", "intermediate.pem", "tls.kelo.test", X509_V_OK},
        VerifyCase{"GoodByIpv4", "good", "intermediate.pem", "127.0.0.1", X509_V_OK},
        VerifyCase{"GoodByIpv6Name", "good", "intermediate.pem", "::1", X509_V_OK},
        VerifyCase{"NameNotInCertificate", "good", "intermediate.pem", "other.kelo.test",
                   X509_V_ERR_HOSTNAME_MISMATCH},
        VerifyCase{"AddressNotInCertificate", "good", "intermediate.pem", "10.1.2.3",
                   X509_V_ERR_IP_ADDRESS_MISMATCH},
        VerifyCase{"WildcardDoesNotCoverParent", "good", "intermediate.pem", "kelo.test",
                   X509_V_ERR_HOSTNAME_MISMATCH},
        VerifyCase{"MissingIntermediate", "good", nullptr, "tls.kelo.test",
                   X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        VerifyCase{"Expired", "expired", "intermediate.pem", "tls.kelo.test",
                   X509_V_ERR_CERT_HAS_EXPIRED},
        // The common name says tls.kelo.test; only the subject alternative names count.
        VerifyCase{"CommonNameIgnored", "wrong-host", "intermediate.pem", "tls.kelo.test",
                   X509_V_ERR_HOSTNAME_MISMATCH},
        VerifyCase{"NoSubjectAltNames", "cn-only", "intermediate.pem", "tls.kelo.test",
                   X509_V_ERR_HOSTNAME_MISMATCH},
        VerifyCase{"InsideNameConstraint", "in-constraint", nullptr, "api.kelo.com.tr", X509_V_OK},
        VerifyCase{"OutsideNameConstraint", "out-of-constraint", nullptr, "tls.kelo.test",
                   X509_V_ERR_PERMITTED_VIOLATION},
        // The leaf lists 127.0.0.1 too, but its DNS name still breaks the constraint.
        VerifyCase{"OutsideNameConstraintByAddress", "out-of-constraint", nullptr, "127.0.0.1",
                   X509_V_ERR_PERMITTED_VIOLATION},
        VerifyCase{"RootOnlyTheMachineTrusts", "machine", nullptr, "tls.kelo.test",
                   X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY}),
    [](const ::testing::TestParamInfo<VerifyCase>& param_info) {
      return std::string(param_info.param.name);
    });

// The constraint is ours, not the certificate's: without it the same chain passes.
TEST(Tls, NameConstraintComesFromTheAnchorTable) {
  std::vector<TrustAnchor> anchors(test_trust_anchors().begin(), test_trust_anchors().end());
  for (TrustAnchor& anchor : anchors) anchor.name_constraints = {};
  const TrustStore unconstrained(anchors);
  TlsPeer peer("out-of-constraint");
  const Handshake outcome = handshake(peer.port(), "tls.kelo.test", http_tls_config(unconstrained));
  EXPECT_TRUE(outcome.ok) << outcome.error;
}

// The program's own store never includes the test root.
TEST(Tls, BuiltinRootsRefuseTheTestRoot) {
  TlsPeer peer("good", {"-cert_chain", pki("intermediate.pem")});
  const Handshake outcome = handshake(peer.port(), "tls.kelo.test", http_tls_config());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.verify_result, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

// SSL_CERT_FILE makes OpenSSL's default store trust the machine root; ours ignores it.
TEST(Tls, IgnoresTheMachineStore) {
  ASSERT_EQ(::setenv("SSL_CERT_FILE", pki("machine-root.pem").c_str(), 1), 0);
  TlsPeer peer("machine");

  // A client that uses the machine's store, to show the setting takes effect at all.
  {
    const std::unique_ptr<SSL_CTX, SslCtxFree> machine(SSL_CTX_new(TLS_client_method()));
    ASSERT_EQ(SSL_CTX_set_default_verify_paths(machine.get()), 1);
    const std::unique_ptr<SSL, SslFree> connection(SSL_new(machine.get()));
    BIO* socket = BIO_new_connect(("127.0.0.1:" + std::to_string(peer.port())).c_str());
    SSL_set_bio(connection.get(), socket, socket);
    SSL_set_verify(connection.get(), SSL_VERIFY_PEER, nullptr);
    EXPECT_EQ(SSL_connect(connection.get()), 1);
    SSL_shutdown(connection.get());
  }  // closed: s_server -www serves one connection at a time

  // s_server, which inherited the variable, sends the machine root along; it is still refused.
  const Handshake outcome =
      handshake(peer.port(), "tls.kelo.test", test_config(AlpnProtocols::kHttp));
  EXPECT_FALSE(outcome.ok);
  EXPECT_THAT(outcome.verify_result, ::testing::AnyOf(X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
                                                      X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY))
      << X509_verify_cert_error_string(outcome.verify_result);
  ::unsetenv("SSL_CERT_FILE");
}

TEST(Tls, NegotiatesTls13AndTls12ButNothingOlder) {
  struct Case {
    const char* server_option;
    bool ok;
    const char* version;
  };
  const Case cases[] = {
      {"-tls1_3", true, "TLSv1.3"},
      {"-tls1_2", true, "TLSv1.2"},
      {"-tls1_1", false, ""},
      {"-tls1", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_option);
    // Security level 0 lets the server speak the old versions at all.
    TlsPeer peer("good", {"-cert_chain", pki("intermediate.pem"), c.server_option, "-cipher",
                          "DEFAULT:@SECLEVEL=0"});
    const Handshake outcome =
        handshake(peer.port(), "tls.kelo.test", test_config(AlpnProtocols::kHttp));
    EXPECT_EQ(outcome.ok, c.ok) << outcome.error;
    EXPECT_EQ(outcome.version, c.version);
    // The server finds no version in common with us: refused for the version alone.
    if (!c.ok) {
      EXPECT_THAT(outcome.error, ::testing::HasSubstr("alert protocol version"));
    }
  }
}

TEST(Tls, AlpnOffersH2ForHttpAndHttp11ForWebSocket) {
  TlsPeer peer("good", {"-cert_chain", pki("intermediate.pem"), "-alpn", "h2,http/1.1"});
  EXPECT_EQ(handshake(peer.port(), "tls.kelo.test", test_config(AlpnProtocols::kHttp)).alpn, "h2");
  EXPECT_EQ(handshake(peer.port(), "tls.kelo.test", test_config(AlpnProtocols::kWebSocket)).alpn,
            "http/1.1");
}

// The lines of one extension (or the cipher list) in s_server's trace of the first ClientHello:
// the first word-group of each entry line, in order.
std::vector<std::string> client_hello_entries(const std::string& trace,
                                              const std::string& heading) {
  const std::size_t hello = trace.find("ClientHello");
  const std::size_t end = trace.find("ServerHello", hello);
  const std::string message = trace.substr(hello, end - hello);
  std::vector<std::string> entries;
  const std::size_t start = message.find(heading);
  if (start == std::string::npos) return entries;
  std::istringstream lines(message.substr(message.find('\n', start) + 1));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) break;
    std::string entry = line.substr(first);
    if (entry.starts_with("extension_type=") || entry.starts_with("compression_methods") ||
        entry.starts_with("extensions,")) {
      break;
    }
    if (entry.starts_with("{0x")) entry = entry.substr(entry.find('}') + 2);  // cipher code
    entries.push_back(entry.substr(0, entry.find(" (")));
  }
  return entries;
}

TEST(Tls, ClientHelloOffersTheConfiguredListsInOrder) {
  struct Case {
    AlpnProtocols alpn;
    const char* peer_name;
    std::vector<std::string> alpn_offer;
    bool sends_server_name;
  };
  const Case cases[] = {
      {AlpnProtocols::kHttp, "tls.kelo.test", {"h2", "http/1.1"}, true},
      {AlpnProtocols::kWebSocket, "127.0.0.1", {"http/1.1"}, false},
      {AlpnProtocols::kNone, "::1", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer_name);
    TlsPeer peer("good", {"-cert_chain", pki("intermediate.pem"), "-trace"});
    ASSERT_TRUE(handshake(peer.port(), c.peer_name, test_config(c.alpn)).ok);
    const std::string trace = peer.output();

    const std::vector<std::string> suites = {
        "TLS_AES_256_GCM_SHA384",
        "TLS_AES_128_GCM_SHA256",
        "TLS_CHACHA20_POLY1305_SHA256",
        "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384",
        "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",
        "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
        "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384",
        "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
        "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
        "TLS_EMPTY_RENEGOTIATION_INFO_SCSV",  // OpenSSL's marker, not a suite
    };
    EXPECT_EQ(client_hello_entries(trace, "cipher_suites"), suites);
    EXPECT_EQ(client_hello_entries(trace, "extension_type=supported_groups"),
              (std::vector<std::string>{"ecdh_x25519", "secp256r1", "secp384r1"}));
    EXPECT_EQ(client_hello_entries(trace, "extension_type=supported_versions"),
              (std::vector<std::string>{"TLS 1.3", "TLS 1.2"}));
    EXPECT_EQ(client_hello_entries(trace, "extension_type=application_layer_protocol_negotiation"),
              c.alpn_offer);
    const std::string hello = trace.substr(0, trace.find("ServerHello"));
    EXPECT_EQ(hello.find("extension_type=server_name") != std::string::npos, c.sends_server_name);
  }
}

TEST(Tls, RefusesAServerNameWithANul) {
  const std::unique_ptr<SSL_CTX, SslCtxFree> context(SSL_CTX_new(TLS_client_method()));
  configure_client_tls(context.get(), AlpnProtocols::kHttp);
  const std::unique_ptr<SSL, SslFree> connection(SSL_new(context.get()));
  EXPECT_FALSE(
      expect_peer_name(connection.get(), std::string_view("evil.test\0.kelo.test", 20)).ok());
  EXPECT_FALSE(expect_peer_name(connection.get(), "").ok());
}

// The same configuration through Boost.Asio, as the WebSocket client will use it.
TEST(Tls, AsioContextUsesTheSameConfiguration) {
  TlsPeer peer("good", {"-cert_chain", pki("intermediate.pem"), "-alpn", "h2,http/1.1"});
  struct Case {
    const char* peer_name;
    bool ok;
  };
  for (const Case c : {Case{"tls.kelo.test", true}, Case{"other.kelo.test", false}}) {
    SCOPED_TRACE(c.peer_name);
    const auto context = ws_tls_config(test_support::builtin_and_test_roots());
    boost::asio::io_context io;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io, *context);
    ASSERT_TRUE(expect_peer_name(stream.native_handle(), c.peer_name).ok());
    stream.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), peer.port()});
    boost::system::error_code error;
    stream.handshake(boost::asio::ssl::stream_base::client, error);
    EXPECT_EQ(!error, c.ok) << error.message();
    if (!error) {
      const unsigned char* protocol = nullptr;
      unsigned length = 0;
      SSL_get0_alpn_selected(stream.native_handle(), &protocol, &length);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(protocol), length), "http/1.1");
    }
  }
}

}  // namespace
}  // namespace kelo::net
