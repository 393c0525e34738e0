#include "net/trust_store.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include "net/trust_anchors.hpp"

namespace kelo::net {
namespace {

std::string common_name(X509* certificate) {
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
  return name;
}

std::vector<X509*> certificates_of(const TrustStore& store) {
  std::vector<X509*> certificates;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.x509_store());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (certificate != nullptr) certificates.push_back(certificate);
  }
  return certificates;
}

TEST(TrustStore, HoldsMozillasServerRoots) {
  const TrustStore& store = TrustStore::builtin();
  EXPECT_EQ(store.size(), builtin_trust_anchors().size());
  EXPECT_GE(store.size(), 120u);
  std::vector<std::string> names;
  for (X509* certificate : certificates_of(store)) names.push_back(common_name(certificate));
  EXPECT_EQ(names.size(), store.size());  // every anchor parsed, none twice
  for (const char* expected : {"ISRG Root X1", "ISRG Root X2", "GTS Root R1", "GTS Root R4",
                               "DigiCert Global Root G2", "Amazon Root CA 1", "Amazon Root CA 4"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
}

// Mozilla restricts the TUBITAK root to ".tr" outside the certificate; the PEM file lacks it.
TEST(TrustStore, BindsTheTubitakRootToTr) {
  const TrustStore& store = TrustStore::builtin();
  int constrained = 0;
  for (X509* certificate : certificates_of(store)) {
    const NAME_CONSTRAINTS* constraints =
        TrustStore::constraints_for(store.x509_store(), certificate);
    if (constraints == nullptr) continue;
    ++constrained;
    EXPECT_EQ(common_name(certificate), "TUBITAK Kamu SM SSL Kok Sertifikasi - Surum 1");
    ASSERT_EQ(sk_GENERAL_SUBTREE_num(constraints->permittedSubtrees), 1);
    const GENERAL_NAME* base = sk_GENERAL_SUBTREE_value(constraints->permittedSubtrees, 0)->base;
    ASSERT_EQ(base->type, GEN_DNS);
    const ASN1_IA5STRING* dns = base->d.dNSName;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dns->data),
                          static_cast<std::size_t>(dns->length)),
              ".tr");
    EXPECT_EQ(constraints->excludedSubtrees, nullptr);
  }
  EXPECT_EQ(constrained, 1);
}

}  // namespace
}  // namespace kelo::net
