#pragma once
// Certificates for TLS tests, made with OpenSSL's API: a fresh certificate authority and a leaf
// for 127.0.0.1 and localhost signed by it. Clients trust the authority's file; nothing turns
// verification off.
#include <filesystem>
#include <string>

namespace nbtest {

struct TlsIdentity {
    std::string cert_pem;  // the leaf, as the server presents it
    std::string key_pem;   // the leaf's private key
};

struct TestCertificates {
    std::string ca_pem;
    std::filesystem::path ca_file;  // ca_pem written out, for CURLOPT_CAINFO
    TlsIdentity server;             // valid for 127.0.0.1 and localhost
    TlsIdentity stranger;           // the same names, signed by an authority nobody trusts
};

// Writes the authority's file into `dir` (which must exist). Aborts when OpenSSL fails.
TestCertificates make_test_certificates(const std::filesystem::path& dir);

}  // namespace nbtest
