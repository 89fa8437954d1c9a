#pragma once
// A certificate authority and a server certificate for loopback TLS tests,
// made with OpenSSL when the test runs (nothing is stored in the repository).

#include <string>

namespace plyx::test {

struct TestCertificates {
  std::string caPem;          // the CA certificate; trust it to reach the server
  std::string serverCertPem;  // for "localhost" and 127.0.0.1, signed by the CA
  std::string serverKeyPem;

  // A fresh CA (EC P-256) and a server certificate for `hostName` and 127.0.0.1.
  // Aborts the test program if OpenSSL fails (a broken test environment).
  static TestCertificates make(const std::string& hostName = "localhost");
};

}  // namespace plyx::test
