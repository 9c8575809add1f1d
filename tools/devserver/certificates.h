#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::devserver {

struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using CertificatePtr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// The server's certificate and key, and the CA file a client must trust to accept them.
struct Credentials {
  CertificatePtr certificate;
  KeyPtr key;
  std::filesystem::path caFile;
};

// The credentials kept in `stateDir` (created when missing): a CA (EC P-256, "ca.pem" and
// "ca-key.pem") and a server certificate signed by it, reused while they are readable, match
// and stay valid for more than a day, made anew otherwise. With an empty `certificateHost` the
// server certificate is for localhost, 127.0.0.1 and ::1 ("server.pem", "server-key.pem");
// otherwise it names that host only ("server-HOST.pem"), which lets a client see a certificate
// that does not match the address it connects to. Keys are written with mode 0600, every file
// atomically; one process at a time works on a folder. Nothing, and a reason, on failure.
std::optional<Credentials> ensureCredentials(const std::filesystem::path& stateDir,
                                             const std::string& certificateHost,
                                             std::string& error);

// A host name fit for a certificate and a file name: letters, digits, '-' and '.', not
// beginning with '.' or '-', at most 253 characters.
bool isCertificateHostName(std::string_view host);

}  // namespace vantrel::devserver
