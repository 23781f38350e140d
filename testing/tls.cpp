/*
 * Builds two unrelated authorities with one leaf each in memory and returns PEM text, writing only
 * the first authority's certificate to disk. `make` creates and signs, `cert_pem` and `key_pem`
 * turn the results into text, and `free_made` releases the OpenSSL objects once everything is
 * copied. Both leaves carry the same names, so a client that trusts the written file must refuse
 * the second for its issuer, not its host name.
 */
#include "testing/tls.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace nbtest {
namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "test certificates: %s failed\n", what);
    std::abort();
}

// Plain owning pointers with no destructor: copies share them, so `free_made` must run once per
// pair.
struct Made {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The "hash" and "keyid" values are computed from the certificates given here.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so the extension is still ours to free.
    if (!ext || !X509_add_ext(cert, ext, -1)) die("X509_add_ext");
    X509_EXTENSION_free(ext);
}

// A certificate for `cn`, signed by `issuer` (self-signed when it has no certificate yet).
Made make(const char* cn, const Made* issuer, bool ca, long serial) {
    Made m;
    m.key = EVP_EC_gen("P-256");
    if (!m.key) die("EVP_EC_gen");
    m.cert = X509_new();
    // Versions count from zero: 2 means v3, which extensions need.
    X509_set_version(m.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(m.cert), serial);
    // Valid from an hour ago, so a clock slightly behind still accepts it, until seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(m.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(m.cert), 7L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(m.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509* signer = issuer ? issuer->cert : m.cert;
    X509_set_issuer_name(m.cert, X509_get_subject_name(signer));
    X509_set_pubkey(m.cert, m.key);
    // The identifier is a hash of the public key, so the key must be set before this.
    add_ext(m.cert, signer, NID_subject_key_identifier, "hash");
    if (ca) {
        add_ext(m.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(m.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Copies the signer's subject key identifier and fails without one; `make` gives one to
        // each certificate, authorities included.
        add_ext(m.cert, signer, NID_authority_key_identifier, "keyid:always");
        add_ext(m.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(m.cert, signer, NID_key_usage, "critical,digitalSignature");
        add_ext(m.cert, signer, NID_ext_key_usage, "serverAuth");
        add_ext(m.cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (!X509_sign(m.cert, issuer ? issuer->key : m.key, EVP_sha256())) die("X509_sign");
    return m;
}

std::string cert_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own buffer, so the text is copied before the BIO is freed.
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string key_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

void free_made(Made& m) {
    X509_free(m.cert);
    EVP_PKEY_free(m.key);
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& dir) {
    Made ca = make("nuvrin test authority", nullptr, true, 1);
    Made leaf = make("127.0.0.1", &ca, false, 2);
    Made other_ca = make("untrusted test authority", nullptr, true, 3);
    Made other = make("127.0.0.1", &other_ca, false, 4);
    TestCertificates out;
    out.ca_pem = cert_pem(ca.cert);
    out.server = {cert_pem(leaf.cert), key_pem(leaf.key)};
    out.stranger = {cert_pem(other.cert), key_pem(other.key)};
    out.ca_file = dir / "test-ca.pem";
    std::ofstream(out.ca_file, std::ios::binary) << out.ca_pem;
    for (Made* m : {&ca, &leaf, &other_ca, &other}) free_made(*m);
    return out;
}

}  // namespace nbtest
