#pragma once

#include <span>
#include <vector>

#include "net/trust_anchors.hpp"
#include "net/trust_store.hpp"

namespace kelo::net {

// The test PKI's two anchors (generated into the kelo_test_trust_anchors object library, which
// only test targets link): "Kelo Test Root", and "Kelo Test Constrained Root" bound to ".tr".
std::span<const TrustAnchor> test_trust_anchors();

namespace test_support {

// The compiled-in roots plus the test anchors, as a test build trusts them.
inline const TrustStore& builtin_and_test_roots() {
  static const TrustStore store = [] {
    std::vector<TrustAnchor> anchors(builtin_trust_anchors().begin(),
                                     builtin_trust_anchors().end());
    anchors.insert(anchors.end(), test_trust_anchors().begin(), test_trust_anchors().end());
    return TrustStore(anchors);
  }();
  return store;
}

}  // namespace test_support
}  // namespace kelo::net
