/*
 * Keeps a certificate authority and a server certificate on disk and hands out the server's pair
 * for TLS. ensureCredentials drives the work: under the folder lock it loads or makes the
 * authority, then loads or makes the server pair that the authority signs. Stored pairs are reused
 * only after checks: the dates for both, and for the server also the signature and the host names.
 * Both kinds of certificate come from makeCertificate and differ in issuer, lifetime and
 * extensions.
 */
#include "certificates.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"

namespace vantrel::devserver {

namespace {

constexpr long kDay = 86400;
constexpr long kCaLifetimeDays = 3650;
constexpr long kServerLifetimeDays = 825;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

struct CertificateAndKey {
  CertificatePtr certificate;
  KeyPtr key;
};

// Asks for an exclusive flock on ".lock" in the folder, waiting while another process has it.
// Closing the descriptor gives the lock up; the file itself stays behind, since only the lock on
// it matters.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : descriptor_(::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (descriptor_ >= 0) ::flock(descriptor_, LOCK_EX);
  }
  ~FolderLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  // A copy would close the same descriptor twice and drop the lock while the original still relies
  // on it.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return descriptor_ >= 0; }

 private:
  int descriptor_;
};

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating null, so the text is
  // copied by length and outlives the BIO.
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

bool saveCertificate(const std::filesystem::path& path, X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  return bio && PEM_write_bio_X509(bio.get(), certificate) == 1 &&
         writeFileAtomically(path, bioText(bio.get()), 0644);
}

// With no cipher given the PEM is unencrypted, so load() needs no passphrase; mode 0600 limits
// reading to the owner.
bool saveKey(const std::filesystem::path& path, EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  return bio &&
         PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
         writeFileAtomically(path, bioText(bio.get()), 0600);
}

std::optional<CertificateAndKey> load(const std::filesystem::path& certificatePath,
                                      const std::filesystem::path& keyPath) {
  BioPtr certificateBio(BIO_new_file(certificatePath.c_str(), "r"));
  BioPtr keyBio(BIO_new_file(keyPath.c_str(), "r"));
  if (!certificateBio || !keyBio) return std::nullopt;
  CertificatePtr certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
  KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  // A process that stops between the two saves leaves a key beside a certificate it does not
  // belong to. Such a pair counts as nothing stored, and the caller makes a new one.
  if (!certificate || !key || X509_check_private_key(certificate.get(), key.get()) != 1)
    return std::nullopt;
  return CertificateAndKey{std::move(certificate), std::move(key)};
}

bool validForMoreThanADay(X509* certificate) {
  std::time_t tomorrow = std::time(nullptr) + kDay;
  // X509_cmp_time gives 0 for a time it cannot read, so the strict comparisons also refuse a
  // malformed date. A certificate with 20 hours left is refused, one with 30 hours left passes.
  return X509_cmp_time(X509_get0_notAfter(certificate), &tomorrow) > 0 &&
         X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0;
}

bool addExtension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  bool added = X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
  X509_EXTENSION_free(extension);
  return added;
}

struct Extension {
  int nid;
  std::string value;
};

// A certificate for `key` named `commonName`, signed by `issuer` (itself when null).
CertificatePtr makeCertificate(EVP_PKEY* key, const std::string& commonName, long lifetimeDays,
                               X509* issuer, EVP_PKEY* issuerKey,
                               const std::vector<Extension>& extensions) {
  CertificatePtr certificate(X509_new());
  if (!certificate) return nullptr;
  X509* c = certificate.get();
  BIGNUM* serial = BN_new();
  // The random serial tells apart certificates with the same issuer name, which a remade CA keeps.
  // BN_free below accepts null, so one call covers a failed BN_new too.
  bool ok = serial != nullptr && BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
            BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(c)) != nullptr;
  BN_free(serial);
  // Versions count from zero: 2 is X.509 v3, which extensions require. The start lies an hour
  // back, so a client whose clock is slightly behind accepts a fresh certificate; the end counts
  // from now, 825 days being 71,280,000 seconds. The subject must be set before the issuer,
  // because a self-signed certificate copies its own subject.
  ok = ok && X509_set_version(c, 2) == 1 &&
       X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr &&
       X509_gmtime_adj(X509_getm_notAfter(c), lifetimeDays * kDay) != nullptr &&
       X509_set_pubkey(c, key) == 1 &&
       X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_UTF8,
                                  reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                  -1, 0) == 1 &&
       X509_set_issuer_name(c, X509_get_subject_name(issuer != nullptr ? issuer : c)) == 1;
  if (!ok) return nullptr;
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context tells "hash" and "keyid" which certificates to take key identifiers from, so the
  // public key must already be set.
  X509V3_set_ctx(&context, issuer != nullptr ? issuer : c, c, nullptr, nullptr, 0);
  for (const Extension& extension : extensions)
    if (!addExtension(c, context, extension.nid, extension.value.c_str())) return nullptr;
  // Signing comes last because the signature covers the names, dates, key and extensions; a later
  // change would invalidate it.
  if (X509_sign(c, issuerKey, EVP_sha256()) <= 0) return nullptr;
  return certificate;
}

KeyPtr makeKey() {
  return KeyPtr(EVP_EC_gen("P-256"));
}

std::optional<CertificateAndKey> makeAuthority() {
  KeyPtr key = makeKey();
  if (!key) return std::nullopt;
  // A null issuer with its own key makes this self-signed. "pathlen:0" lets it sign server
  // certificates but no further CAs. The subject key identifier has to be present, as
  // "keyid:always" in makeServer fails when the issuer has none.
  CertificatePtr certificate =
      makeCertificate(key.get(), "Vantrel Development CA", kCaLifetimeDays, nullptr, key.get(),
                      {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"}});
  if (!certificate) return std::nullopt;
  return CertificateAndKey{std::move(certificate), std::move(key)};
}

// The value is a comma-separated list of typed names: "a.test" gives "DNS:a.test".
// isCertificateHostName admits neither comma nor colon, so a host checked by it cannot add entries
// of its own.
std::string subjectAltNames(const std::string& host) {
  return host.empty() ? "DNS:localhost,IP:127.0.0.1,IP:::1" : "DNS:" + host;
}

bool matchesHosts(X509* certificate, const std::string& host) {
  // The OpenSSL checks return 1 for a match, 0 for none and a negative number on error, hence the
  // comparison with 1.
  if (!host.empty()) return X509_check_host(certificate, host.data(), host.size(), 0, nullptr) == 1;
  return X509_check_host(certificate, "localhost", 9, 0, nullptr) == 1 &&
         X509_check_ip_asc(certificate, "127.0.0.1", 0) == 1 &&
         X509_check_ip_asc(certificate, "::1", 0) == 1;
}

std::optional<CertificateAndKey> makeServer(const CertificateAndKey& authority,
                                            const std::string& host) {
  KeyPtr key = makeKey();
  if (!key) return std::nullopt;
  CertificatePtr certificate =
      makeCertificate(key.get(), host.empty() ? "localhost" : host, kServerLifetimeDays,
                      authority.certificate.get(), authority.key.get(),
                      {{NID_basic_constraints, "critical,CA:FALSE"},
                       {NID_key_usage, "critical,digitalSignature"},
                       {NID_ext_key_usage, "serverAuth"},
                       {NID_subject_alt_name, subjectAltNames(host)},
                       {NID_subject_key_identifier, "hash"},
                       {NID_authority_key_identifier, "keyid:always"}});
  if (!certificate) return std::nullopt;
  return CertificateAndKey{std::move(certificate), std::move(key)};
}

}  // namespace

bool isCertificateHostName(std::string_view host) {
  // Emptiness is tested first because front() on an empty view is undefined.
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  for (char c : host) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

std::optional<Credentials> ensureCredentials(const std::filesystem::path& stateDir,
                                             const std::string& certificateHost,
                                             std::string& error) {
  // This must come before any path is built: the host becomes part of the file names, and without
  // '/' it cannot lead out of the folder.
  if (!certificateHost.empty() && !isCertificateHostName(certificateHost)) {
    error = "the certificate host must be a host name";
    return std::nullopt;
  }
  std::error_code code;
  // The error code is not read, as a folder that could not be made shows up just below, when the
  // lock file cannot be opened.
  std::filesystem::create_directories(stateDir, code);
  FolderLock lock(stateDir);
  if (!lock.held()) {
    error = "cannot use the state folder " + stateDir.string();
    return std::nullopt;
  }
  const std::filesystem::path caFile = stateDir / "ca.pem";
  const std::filesystem::path caKeyFile = stateDir / "ca-key.pem";
  // The host "a.test" gives "server-a.test.pem" and "server-a.test-key.pem", so different hosts
  // can keep their pairs side by side.
  const std::string suffix = certificateHost.empty() ? "" : "-" + certificateHost;
  const std::filesystem::path serverFile = stateDir / ("server" + suffix + ".pem");
  const std::filesystem::path serverKeyFile = stateDir / ("server" + suffix + "-key.pem");

  std::optional<CertificateAndKey> authority = load(caFile, caKeyFile);
  bool newAuthority = false;
  if (!authority || !validForMoreThanADay(authority->certificate.get())) {
    authority = makeAuthority();
    newAuthority = true;
    if (!authority || !saveKey(caKeyFile, authority->key.get()) ||
        !saveCertificate(caFile, authority->certificate.get())) {
      ERR_clear_error();
      error = "cannot create the CA in " + stateDir.string();
      return std::nullopt;
    }
  }

  std::optional<CertificateAndKey> server;
  // After a new CA the stored server pair has the wrong signer, so it is not even read.
  if (!newAuthority) server = load(serverFile, serverKeyFile);
  // The signature check matters even when the CA was loaded: if an earlier run stopped after
  // saving a new CA, the server pair on disk still comes from the old one.
  if (server && (!validForMoreThanADay(server->certificate.get()) ||
                 X509_verify(server->certificate.get(), authority->key.get()) != 1 ||
                 !matchesHosts(server->certificate.get(), certificateHost)))
    server.reset();
  if (!server) {
    server = makeServer(*authority, certificateHost);
    if (!server || !saveKey(serverKeyFile, server->key.get()) ||
        !saveCertificate(serverFile, server->certificate.get())) {
      ERR_clear_error();
      error = "cannot create the server certificate in " + stateDir.string();
      return std::nullopt;
    }
  }
  // Trying to load files that do not exist leaves entries in OpenSSL's per-thread error queue,
  // even when this call succeeds. Left there, they could be taken for the failure of a later TLS
  // operation.
  ERR_clear_error();
  return Credentials{std::move(server->certificate), std::move(server->key), caFile};
}

}  // namespace vantrel::devserver
