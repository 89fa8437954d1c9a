/*
 * Builds a self-signed certificate authority, then a server certificate signed with its key, and
 * returns them as PEM text with the server's key. Each certificate goes through the same steps:
 * newCert() fills in the basic fields, addExtension() adds to them, and X509_sign() comes last
 * because the signature covers everything before it. The authority's key is not returned, so no
 * further certificates can be signed once make() ends.
 */
#include "tests/support/test_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace plyx::test {
namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "test certificates: %s failed\n", what);
  std::abort();
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation");
  return key;
}

// `issuer` is the certificate itself for a self-signed one. The context gives OpenSSL both
// certificates, because values such as "hash" and "keyid" are computed from them rather than taken
// literally.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "certificate extension");
  // X509_add_ext() stores a copy, so the extension made here still has to be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert newCert(EVP_PKEY* key, const char* commonName, X509* issuer, long serial) {
  Cert cert(X509_new());
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, which tolerates small clock differences, until 7 days (604800 seconds)
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate names itself, as a root does.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

std::string pem(auto write) {
  Bio bio(BIO_new(BIO_s_mem()));
  require(write(bio.get()) == 1, "PEM writing");
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates TestCertificates::make(const std::string& hostName) {
  Key caKey = newKey();
  Cert ca = newCert(caKey.get(), "Plyx Test CA", nullptr, 1);
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Has to exist before the server certificate is made: its "keyid" extension copies this
  // identifier from the authority.
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // X509_sign() returns the signature's size, and 0 on failure.
  require(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signing");

  Key serverKey = newKey();
  Cert server = newCert(serverKey.get(), hostName.c_str(), ca.get(), 2);
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), ca.get(), NID_subject_alt_name, ("DNS:" + hostName + ",IP:127.0.0.1").c_str());
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
  require(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signing");

  return TestCertificates{
      pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); }),
      pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); }),
      pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); }),
  };
}

}  // namespace plyx::test
