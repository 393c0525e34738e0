#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command/arguments.hpp"
#include "command/payload.hpp"
#include "fixture_process.hpp"
#include "net/http/http_client.hpp"
#include "net/http/http_commands.hpp"
#include "net/http/system_resolve.hpp"
#include "test_anchors.hpp"

namespace kelo::net::test_support {

// The loopback servers of http_fixture.py, started once per test process.
struct Servers {
  FixtureProcess process{{"/usr/bin/python3", KELO_HTTP_FIXTURE, KELO_TEST_PKI_DIR}};
  unsigned port(const char* name) const { return process.first_line().at(name).get<unsigned>(); }
  // Plain HTTP on 127.0.0.1, named "fixture.test" (a name only our resolver knows).
  std::string http(const std::string& path) const {
    return "http://fixture.test:" + std::to_string(port("http1")) + path;
  }
  // The same server code on 127.0.0.2: another origin.
  std::string other(const std::string& path) const {
    return "http://127.0.0.2:" + std::to_string(port("http2addr")) + path;
  }
  std::string tls(const std::string& path) const {
    return "https://localhost:" + std::to_string(port("tls_good")) + path;
  }
};

inline const Servers& servers() {
  static const Servers instance;
  return instance;
}

// Maps the tests' own host names to loopback and counts the look-ups.
struct CountingResolver {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  ResolveHost hook() const {
    return [calls = calls](std::string_view host) -> Result<DnsResolution> {
      ++*calls;
      if (host == "fixture.test" || host == "tls.kelo.test") {
        return DnsResolution{{"127.0.0.1"}, DnsSource::doh};
      }
      if (host == "nowhere.test") return Failure{"no addresses for nowhere.test"};
      return http::system_resolve(host);
    };
  }
};

inline HttpClientOptions test_options(ResolveHost resolve) {
  return HttpClientOptions{std::move(resolve),
                           http_tls_config(builtin_and_test_roots()),
                           {},
                           std::chrono::seconds(10),
                           std::chrono::seconds(60)};
}

inline std::shared_ptr<HttpClient> make_client(ResolveHost resolve = CountingResolver{}.hook()) {
  Result<std::shared_ptr<HttpClient>> client = HttpClient::create(test_options(std::move(resolve)));
  if (!client) ADD_FAILURE() << client.failure();
  return client.value();
}

// A reply as either its JSON value, its bytes or its failure text.
struct Outcome {
  std::optional<nlohmann::json> json;
  std::optional<Bytes> bytes;
  std::optional<std::string> failure;
};

inline Outcome outcome_of(const CommandReply& reply) {
  Outcome outcome;
  if (const auto* json = std::get_if<JsonAnswer>(&reply.content())) {
    outcome.json = nlohmann::json::parse(json->text);
  } else if (const auto* bytes = std::get_if<BinaryAnswer>(&reply.content())) {
    outcome.bytes = bytes->bytes;
  } else {
    outcome.failure = std::get<Failure>(reply.content()).text;
  }
  return outcome;
}

// Runs a command body as the command table does and waits for its one answer.
template <class Body>
Outcome answer_of(Body&& body) {
  std::promise<CommandReply> answer;
  std::future<CommandReply> answered = answer.get_future();
  body(std::chrono::steady_clock::now(),
       [&answer](CommandReply reply) { answer.set_value(std::move(reply)); });
  return outcome_of(answered.get());
}

inline Outcome fetch(const HttpClient& client, const nlohmann::json& request) {
  const Payload payload = Payload::from_json({{"request", request}});
  return answer_of([&](CallArrival arrived, ReplyTo reply) {
    net_fetch(Arguments("net_fetch", payload), client, arrived, std::move(reply));
  });
}

inline Outcome download(const HttpClient& client, const std::string& url,
                        const nlohmann::json& max_bytes = nullptr) {
  nlohmann::json arguments = {{"url", url}};
  if (!max_bytes.is_null()) arguments["maxBytes"] = max_bytes;
  const Payload payload = Payload::from_json(arguments);
  return answer_of([&](CallArrival arrived, ReplyTo reply) {
    net_download(Arguments("net_download", payload), client, arrived, std::move(reply));
  });
}

inline Outcome upload(const HttpClient& client, const Payload& payload) {
  return answer_of([&](CallArrival arrived, ReplyTo reply) {
    net_upload(payload, client, arrived, std::move(reply));
  });
}

// The request the echo endpoints saw, from a net_fetch answer's body.
inline nlohmann::json echoed(const Outcome& outcome) {
  if (!outcome.json) {
    ADD_FAILURE() << "no answer: " << outcome.failure.value_or("?");
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(outcome.json->at("body").get<std::string>());
}

// The value of a request header the echo server saw, or nullopt.
inline std::optional<std::string> seen_header(const nlohmann::json& echo, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& pair : echo.at("headers")) {
    std::string key = pair.at(0).get<std::string>();
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) found = pair.at(1).get<std::string>();
  }
  return found;
}

}  // namespace kelo::net::test_support
