#pragma once

#include <openssl/x509_vfy.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vantrel {

// Where the system keeps its trusted CAs: a bundle file of PEM certificates and a folder of
// certificates named by the hash of their subject (either may be absent; with neither, OpenSSL's
// default locations, read at once).
struct SystemCaLocations {
  std::optional<std::filesystem::path> bundle;
  std::optional<std::filesystem::path> folder;
};

// The CAs trusted for the HTTPS client's connections: the system's and, when given, those of an
// extra CA file. The result of a verification is the one a store holding all of them from the
// start gives; only the reading is deferred. Parsing the whole system bundle takes tens of
// milliseconds, which a chain that ends at a CA of the extra file (the reference server's) never
// needs:
// - the extra file is read at once;
// - the bundle is read the first time a lookup asks for an issuer that no certificate read so
//   far is named as (then looked up by name like every later one), and the folder's certificates
//   are looked up by name after that;
// - a chain that fails when the bundle was unread as its verification began is verified once
//   more after reading it, since the bundle may hold another CA of the same name as one of the
//   extra file (which a lookup by name, answered by the extra file's CA, would not have read).
//
// Use from one thread at a time (the client's I/O thread).
class TrustStore {
 public:
  // Null when the extra CA file cannot be read or holds no certificate.
  static std::unique_ptr<TrustStore> create(const SystemCaLocations& system,
                                            const std::optional<std::filesystem::path>& extraCaFile);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // For SSL_CTX_set1_cert_store; owned by this object.
  X509_STORE* store() const { return store_; }

  // X509_verify_cert on `context` (initialised on this store by the TLS library), with the retry
  // described above; the context's error is the verification's. True when the chain is trusted.
  bool verify(X509_STORE_CTX* context);

  // Whether the system bundle has been read (it is read at most once).
  bool bundleRead() const { return bundleRead_; }

 private:
  TrustStore() = default;
  static int lookUpBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                             X509_OBJECT* found);
  // Reads the bundle into the store unless that was done; false when it had been read already.
  bool readBundle();

  X509_STORE* store_ = nullptr;
  X509_LOOKUP_METHOD* bundleMethod_ = nullptr;
  X509_LOOKUP* bundleLookup_ = nullptr;
  std::string bundle_;
  bool bundleRead_ = false;
};

}  // namespace vantrel
