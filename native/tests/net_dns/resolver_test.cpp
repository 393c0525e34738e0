// resolve_host over a fake DNS-over-HTTPS endpoint, a fake system resolver and a fake clock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "net/dns/dns_state.hpp"

namespace kelo::net::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These are the standard DNS record type codes that appear in the JSON "type" field.
constexpr int kA = 1;
constexpr int kAaaa = 28;
constexpr int kCname = 5;

// status is the DNS status in the body; the HTTP status is always 200.
DohHttpReply ok(int status, const std::vector<Record>& answers) {
  return DohHttpReply{200, doh_body(status, answers)};
}

// On failure this records a non-fatal test failure and returns an empty literal resolution.
// Callers can then keep checking fields without calling value() on a failed Result.
DnsResolution resolved(DnsState& state, std::string_view host) {
  Result<DnsResolution> answer = state.resolve_host(host);
  EXPECT_TRUE(answer.ok()) << host << ": " << (answer.ok() ? "" : answer.failure());
  return answer.ok() ? answer.value() : DnsResolution{{}, DnsSource::literal};
}

// Brackets are stripped, nested ones included. IPv6 text is lowercased and written in compressed
// form, and embedded IPv4 keeps its dotted form.
TEST(ResolveHost, LiteralsAnswerThemselvesAndTouchNothing) {
  struct Case {
    const char* host;
    const char* address;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "::1"},
      {"[::1]", "::1"},
      {"[[::1]]", "::1"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group is not compressed
      {"::FFFF:192.0.2.1", "::ffff:192.0.2.1"},
  };
  for (const Case& c : cases) {
    // A fresh Rig per case starts every request log and the last source empty.
    Rig rig;
    const DnsResolution answer = resolved(rig.state, c.host);
    EXPECT_THAT(answer.addresses, ElementsAre(c.address)) << c.host;
    EXPECT_EQ(answer.source, DnsSource::literal) << c.host;
    EXPECT_EQ(rig.google->request_count(), 0U) << c.host;
    EXPECT_THAT(rig.system->asked(), IsEmpty()) << c.host;
    // A literal answer leaves the last source unset.
    EXPECT_FALSE(rig.state.read_last_source()) << c.host;
  }
}

TEST(ResolveHost, TextsThatAreNoLiteralGoToTheResolver) {
  // None of these parses as a literal: a three-part address, a leading zero, a zone suffix and
  // five parts. So each one gets both an A and an AAAA query, two requests.
  for (const char* host : {"1.2.3", "01.2.3.4", "fe80::1%eth0", "1.2.3.4.5"}) {
    Rig rig;
    (void)rig.state.resolve_host(host);
    EXPECT_EQ(rig.google->request_count(), 2U) << host;
  }
}

TEST(ResolveHost, LocalhostNamesUseTheSystemAndAreNeverCached) {
  for (const char* host : {"localhost", "LocalHost.", "app.localhost", ".localhost"}) {
    Rig rig;
    // The fake is keyed by the normalised name. Only "LocalHost." changes under normalisation; the
    // others, ".localhost" included, reach the system resolver as written.
    const std::string key = host == std::string("LocalHost.") ? "localhost" : host;
    rig.system->answer(key, std::vector<std::string>{"127.0.0.1", "::1"});
    for (int round = 0; round < 2; ++round) {
      const DnsResolution answer = resolved(rig.state, host);
      EXPECT_THAT(answer.addresses, ElementsAre("127.0.0.1", "::1")) << host;
      EXPECT_EQ(answer.source, DnsSource::system) << host;
    }
    // Two rounds produce two system lookups, which proves nothing was cached.
    EXPECT_THAT(rig.system->asked(), ElementsAre(key, key)) << host;
    EXPECT_EQ(rig.google->request_count(), 0U) << host;
    EXPECT_EQ(rig.state.read_last_source(), DnsSource::system) << host;
  }
}

TEST(ResolveHost, NamesThatOnlyLookLikeLocalhostUseDnsOverHttps) {
  // Only names that are localhost or end in the label localhost count. A prefix, a suffix or extra
  // characters do not.
  for (const char* host : {"notlocalhost", "localhost.example", "localhostx"}) {
    Rig rig;
    // Only the A query is answered; the AAAA one gets Status 3. One A address is enough for a doh
    // result.
    rig.google->answer(host, "A", ok(0, {{kA, "192.0.2.7", 60}}));
    EXPECT_EQ(resolved(rig.state, host).source, DnsSource::doh) << host;
  }
}

TEST(ResolveHost, EachModeAsksItsOwnResolver) {
  struct Case {
    DnsMode mode;
    std::size_t google_requests;
    std::size_t custom_requests;
    DnsSource source;
  } cases[] = {
      {{DnsMode::Kind::kGoogle, {}}, 2, 0, DnsSource::doh},
      {{DnsMode::Kind::kCustom, "https://doh.example/dns-query"}, 0, 2, DnsSource::doh},
      {{DnsMode::Kind::kSystem, {}}, 0, 0, DnsSource::system},
  };
  for (const Case& c : cases) {
    Rig rig;
    // Both transports hold the same answer, so only the request counts and the source tell the
    // modes apart.
    for (FakeDohTransport* endpoint : {rig.google.get(), rig.custom.get()}) {
      endpoint->answer("app.example", "A", ok(0, {{kA, "192.0.2.1", 60}}));
    }
    rig.system->answer("app.example", std::vector<std::string>{"192.0.2.1"});
    rig.state.set_dns_mode(c.mode);
    const DnsResolution answer = resolved(rig.state, "app.example");
    EXPECT_THAT(answer.addresses, ElementsAre("192.0.2.1"));
    // An answer in system mode is tagged system, not systemFallback.
    EXPECT_EQ(answer.source, c.source);
    EXPECT_EQ(rig.google->request_count(), c.google_requests);
    EXPECT_EQ(rig.custom->request_count(), c.custom_requests);
    EXPECT_EQ(rig.state.read_last_source(), c.source);
  }
}

TEST(ResolveHost, QueriesCarryTheNormalisedNameTheDnsAcceptAndTheTimeLimit) {
  Rig rig;
  // The fragment "#top" is dropped, and name and type are appended to the existing query with '&'.
  // The host loses its case and both trailing dots.
  rig.state.set_dns_mode({DnsMode::Kind::kCustom, "https://doh.example/q?ct=json#top"});
  (void)rig.state.resolve_host("App.Example..");
  std::vector<std::string> urls;
  for (const RecordedGet& get : rig.custom->requests()) {
    urls.push_back(get.url);
    // Each query carries exactly one header and the same 4000 ms limit.
    EXPECT_EQ(get.headers, (HttpHeaders{{"accept", "application/dns-json"}}));
    EXPECT_EQ(get.time_limit, milliseconds(4000));
  }
  EXPECT_THAT(urls, ::testing::UnorderedElementsAre(
                        "https://doh.example/q?ct=json&name=app.example&type=A",
                        "https://doh.example/q?ct=json&name=app.example&type=AAAA"));
}

TEST(ResolveHost, AAddressesComeFirstWhicheverAnswerArrivesFirst) {
  Rig rig;
  rig.google->answer("app.example", "A", ok(0, {{kA, "192.0.2.1", 60}, {kA, "192.0.2.2", 60}}));
  rig.google->answer("app.example", "AAAA", ok(0, {{kAaaa, "2001:db8::1", 60}}));
  // The A answer is held back until the AAAA query has been answered... or 2 s have passed,
  // which also shows the two queries run at once.
  std::mutex mutex;
  std::condition_variable changed;
  bool aaaa_done = false;
  bool a_waited = false;
  // The A hook waits up to 2 s for the AAAA hook to set aaaa_done. a_waited becomes true only if
  // the AAAA query reached its hook while the A query was still waiting, which means both were in
  // flight at once.
  rig.google->before_answer([&](const std::string& type) {
    std::unique_lock lock(mutex);
    if (type == "A") {
      a_waited = changed.wait_for(lock, seconds(2), [&] { return aaaa_done; });
    } else {
      aaaa_done = true;
      changed.notify_all();
    }
  });
  const DnsResolution answer = resolved(rig.state, "app.example");
  EXPECT_TRUE(a_waited) << "the A query did not run while the AAAA query was answered";
  // The addresses are ordered A first even though the AAAA reply was produced first.
  EXPECT_THAT(answer.addresses, ElementsAre("192.0.2.1", "192.0.2.2", "2001:db8::1"));
}

// The lifetime is the smallest TTL among the kept records, clamped to 5..300 s. For example, 3600
// and 120 give 120; 0 and 3 give 5; 400 and 500 give 300; 60 and 30 give 30; and the CNAME's 10 is
// ignored, leaving 200.
TEST(ResolveHost, CacheLifetimeIsTheSmallestTtlClampedTo5To300Seconds) {
  struct Case {
    std::vector<Record> a;
    std::vector<Record> aaaa;
    seconds lifetime;
  } cases[] = {
      {{{kA, "192.0.2.1", 3600}, {kA, "192.0.2.2", 120}}, {}, seconds(120)},
      {{{kA, "192.0.2.1", 0}}, {}, seconds(5)},
      {{{kA, "192.0.2.1", 3}}, {}, seconds(5)},
      {{{kA, "192.0.2.1", 400}}, {{kAaaa, "2001:db8::1", 500}}, seconds(300)},
      {{{kA, "192.0.2.1", 60}}, {{kAaaa, "2001:db8::1", 30}}, seconds(30)},
      // A dropped record's TTL does not count.
      {{{kCname, "alias.example.", 10}, {kA, "192.0.2.1", 200}}, {}, seconds(200)},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.google->answer("app.example", "A", ok(0, c.a));
    rig.google->answer("app.example", "AAAA", ok(0, c.aaaa));
    EXPECT_EQ(resolved(rig.state, "app.example").source, DnsSource::doh);
    // At 1 ms before the lifetime the entry still serves. At exactly the lifetime it has expired,
    // so a new pair of queries goes out, 4 requests in all.
    rig.clock.advance(c.lifetime - milliseconds(1));
    EXPECT_EQ(resolved(rig.state, "app.example").source, DnsSource::cache) << c.lifetime.count();
    rig.clock.advance(milliseconds(1));  // fresh only while the expiry lies strictly ahead
    EXPECT_EQ(resolved(rig.state, "app.example").source, DnsSource::doh) << c.lifetime.count();
    EXPECT_EQ(rig.google->request_count(), 4U);
  }
}

TEST(ResolveHost, SpellingsOfOneNameShareTheCacheEntry) {
  Rig rig;
  rig.google->answer("app.example", "A", ok(0, {{kA, "192.0.2.1", 60}}));
  // Only the first lookup queries, and its two requests are the whole count.
  EXPECT_EQ(resolved(rig.state, "APP.Example.").source, DnsSource::doh);
  const DnsResolution again = resolved(rig.state, "app.example");
  EXPECT_EQ(again.source, DnsSource::cache);
  EXPECT_THAT(again.addresses, ElementsAre("192.0.2.1"));
  EXPECT_EQ(rig.google->request_count(), 2U);
}

TEST(ResolveHost, CnameChainsKeepOnlyAddressesOfTheWantedType) {
  Rig rig;
  // The CNAME and the unparsable text are dropped. The AAAA answer holds only a CNAME and adds
  // nothing.
  rig.google->answer("www.example", "A",
                     ok(0, {{kCname, "edge.example.", 60},
                            {kA, "192.0.2.9", 60},
                            {kA, "not an address", 60},
                            {kA, "2001:db8::9", 60}}));  // the data's family is not checked
  rig.google->answer("www.example", "AAAA", ok(0, {{kCname, "edge.example.", 60}}));
  EXPECT_THAT(resolved(rig.state, "www.example").addresses,
              ElementsAre("192.0.2.9", "2001:db8::9"));

  // An A answer with only a CNAME, plus an unanswered AAAA query, gives no DoH address, so the
  // system resolver answers.
  rig.google->answer("alias.example", "A", ok(0, {{kCname, "edge.example.", 60}}));
  rig.system->answer("alias.example", std::vector<std::string>{"192.0.2.50"});
  const DnsResolution fallback = resolved(rig.state, "alias.example");
  EXPECT_EQ(fallback.source, DnsSource::systemFallback);
  EXPECT_THAT(fallback.addresses, ElementsAre("192.0.2.50"));
}

TEST(ResolveHost, OneFailedQueryLeavesTheOthersAddressesCached) {
  Rig rig;
  // A transport failure for one type does not stop the other type's addresses from being returned
  // and cached.
  rig.google->answer("app.example", "A", Failure{"connection refused"});
  rig.google->answer("app.example", "AAAA", ok(0, {{kAaaa, "2001:db8::1", 60}}));
  EXPECT_EQ(resolved(rig.state, "app.example").source, DnsSource::doh);
  EXPECT_EQ(resolved(rig.state, "app.example").source, DnsSource::cache);
}

TEST(ResolveHost, WithoutAnyDohAddressTheSystemAnswersAndNothingIsCached) {
  const DohHttpReply bad_gateway{502, "oops"};
  struct Case {
    const char* what;
    Result<DohHttpReply> a;
    Result<DohHttpReply> aaaa;
  } cases[] = {
      {"both nonexistent", ok(3, {}), ok(3, {})},
      {"server failure status", ok(2, {}), ok(2, {})},
      {"transport failures", Failure{"timed out"}, Failure{"timed out"}},
      {"HTTP errors", bad_gateway, bad_gateway},
      {"not JSON", DohHttpReply{200, "<html>"}, DohHttpReply{200, ""}},
      {"no answers", ok(0, {}), ok(0, {})},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.google->answer("lan.example", "A", c.a);
    rig.google->answer("lan.example", "AAAA", c.aaaa);
    // Duplicates in the system answer come back unchanged.
    rig.system->answer("lan.example", std::vector<std::string>{"10.0.0.5", "10.0.0.5"});
    for (int round = 0; round < 2; ++round) {
      const DnsResolution answer = resolved(rig.state, "lan.example");
      EXPECT_EQ(answer.source, DnsSource::systemFallback) << c.what;
      EXPECT_THAT(answer.addresses, ElementsAre("10.0.0.5", "10.0.0.5")) << c.what;
    }
    // Four requests, two per round, show the second round queried again instead of reading a
    // cached fallback.
    EXPECT_EQ(rig.google->request_count(), 4U) << c.what << ": a system answer was cached";
    EXPECT_EQ(rig.state.read_last_source(), DnsSource::systemFallback) << c.what;
  }
}

// Each failure text names the lowercased, dot-trimmed host. A system answer with an empty list
// fails with "no addresses for" instead of succeeding empty.
TEST(ResolveHost, SystemFailuresNameTheNormalisedHost) {
  struct Case {
    DnsMode mode;
    const char* host;
    Result<std::vector<std::string>> system;
    const char* text;
  } cases[] = {
      {{},
       "Gone.Example.",
       Failure{"Name or service not known"},
       "system lookup for gone.example failed: Name or service not known"},
      {{}, "gone.example", std::vector<std::string>{}, "no addresses for gone.example"},
      {{DnsMode::Kind::kSystem, {}},
       "GONE.example",
       Failure{"Temporary failure in name resolution"},
       "system lookup for gone.example failed: Temporary failure in name resolution"},
      {{}, "x.LOCALHOST", std::vector<std::string>{}, "no addresses for x.localhost"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.state.set_dns_mode(c.mode);
    rig.system->answer("gone.example", c.system);
    // Both names share the case's system result, so the localhost case finds it too.
    rig.system->answer("x.localhost", c.system);
    Result<DnsResolution> answer = rig.state.resolve_host(c.host);
    ASSERT_FALSE(answer.ok()) << c.host;
    EXPECT_EQ(answer.failure(), c.text);
    // A failed lookup leaves the last source unset.
    EXPECT_FALSE(rig.state.read_last_source()) << "a failure recorded a source";
  }
}

// The last source is set only by resolutions that asked a resolver. Here the sequence doh, system,
// cache, literal, failure leaves it at system.
TEST(ResolveHost, LastSourceIgnoresLiteralsCacheHitsAndFailures) {
  Rig rig;
  rig.google->answer("app.example", "A", ok(0, {{kA, "192.0.2.1", 60}}));
  rig.system->answer("localhost", std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(resolved(rig.state, "app.example").source, DnsSource::doh);
  EXPECT_EQ(resolved(rig.state, "localhost").source, DnsSource::system);
  EXPECT_EQ(resolved(rig.state, "app.example").source, DnsSource::cache);
  EXPECT_EQ(resolved(rig.state, "::1").source, DnsSource::literal);
  // Neither fake knows unknown.example, so this fails and leaves the last source unchanged.
  EXPECT_FALSE(rig.state.resolve_host("unknown.example").ok());
  EXPECT_EQ(rig.state.read_last_source(), DnsSource::system);
  rig.state.set_dns_mode({DnsMode::Kind::kSystem, {}});
  EXPECT_EQ(rig.state.read_last_source(), DnsSource::system) << "a mode change reset the source";
}

TEST(SetDnsMode, EmptiesTheCacheEvenForTheSameMode) {
  Rig rig;
  rig.google->answer("app.example", "A", ok(0, {{kA, "192.0.2.1", 60}}));
  EXPECT_EQ(resolved(rig.state, "app.example").source, DnsSource::doh);
  rig.state.set_dns_mode({DnsMode::Kind::kGoogle, {}});
  EXPECT_EQ(resolved(rig.state, "app.example").source, DnsSource::doh);
  // Four requests: setting the mode it already had still emptied the cache, so the second lookup
  // queried again.
  EXPECT_EQ(rig.google->request_count(), 4U);
}

// A lookup that began under the previous mode answers, but must not fill the new mode's cache:
// switching to a custom resolver to get past a blocking one takes effect at once.
TEST(SetDnsMode, AnAnswerFromTheOldModeIsNotCachedAfterTheSwitch) {
  struct Case {
    bool switch_during_lookup;
    DnsSource next_source;
    const char* next_address;
  } cases[] = {
      {false, DnsSource::cache, "0.0.0.0"},  // the held-back answer is cached without a switch
      {true, DnsSource::doh, "192.0.2.80"},
  };
  for (const Case& c : cases) {
    Rig rig;
    // TTL 300 keeps the held-back answer fresh for the rest of the case if it is cached.
    rig.google->answer("chat.example", "A", ok(0, {{kA, "0.0.0.0", 300}}));  // a blocking answer
    rig.custom->answer("chat.example", "A", ok(0, {{kA, "192.0.2.80", 300}}));
    std::promise<void> both_started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    // Both the A and the AAAA query enter this hook. fetch_add returns the earlier count, so the
    // second entrant sees 1 and signals that both have started. Each then blocks on released for
    // up to 5 s.
    rig.google->before_answer([&](const std::string&) {
      if (started.fetch_add(1) == 1) both_started.set_value();
      released.wait_for(seconds(5));
    });
    auto lookup =
        std::async(std::launch::async, [&] { return rig.state.resolve_host("chat.example"); });
    // Waiting here ensures the mode switch, when made, happens while both old-mode queries are
    // inside the transport.
    ASSERT_EQ(both_started.get_future().wait_for(seconds(5)), std::future_status::ready);
    if (c.switch_during_lookup) {
      rig.state.set_dns_mode({DnsMode::Kind::kCustom, "https://doh.example/dns-query"});
    }
    release.set_value();
    // The lookup started under google mode returns google's answer even when the mode has changed
    // by then.
    Result<DnsResolution> old_answer = lookup.get();
    ASSERT_TRUE(old_answer.ok());
    EXPECT_THAT(old_answer.value().addresses, ElementsAre("0.0.0.0"));  // keeps its own mode
    // Clearing the hook lets the following lookup's google queries answer without waiting.
    rig.google->before_answer(nullptr);

    const DnsResolution next = resolved(rig.state, "chat.example");
    EXPECT_EQ(next.source, c.next_source) << c.switch_during_lookup;
    EXPECT_THAT(next.addresses, ElementsAre(c.next_address)) << c.switch_during_lookup;
  }
}

}  // namespace
}  // namespace kelo::net::testing
