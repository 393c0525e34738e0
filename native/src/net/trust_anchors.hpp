#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelo::net {

// A root certificate compiled into the program, with the name constraints (DER of
// NameConstraints, may be empty) that the root program attaches to it outside the certificate.
struct TrustAnchor {
  std::string_view label;
  std::span<const std::uint8_t> certificate;
  std::span<const std::uint8_t> name_constraints;
};

// Mozilla's roots for TLS server authentication, generated at configure time
// (embed_roots.cmake), in the order of the list.
std::span<const TrustAnchor> builtin_trust_anchors();

}  // namespace kelo::net
