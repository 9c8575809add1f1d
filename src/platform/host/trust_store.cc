#include "platform/host/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace vantrel {

namespace {

struct ContextDeleter {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};

}  // namespace

std::unique_ptr<TrustStore> TrustStore::create(
    const SystemCaLocations& system, const std::optional<std::filesystem::path>& extraCaFile) {
  std::unique_ptr<TrustStore> trust(new TrustStore);
  trust->store_ = X509_STORE_new();
  trust->bundleMethod_ = X509_LOOKUP_meth_new("system CA bundle, read on first use");
  if (trust->store_ == nullptr || trust->bundleMethod_ == nullptr) return nullptr;
  X509_LOOKUP_meth_set_get_by_subject(trust->bundleMethod_, &TrustStore::lookUpBySubject);
  X509_STORE* store = trust->store_;
  if (system.bundle) {
    // Asked before the folder, as the bundle's certificates were found before the folder's when
    // the bundle was read at once.
    trust->bundleLookup_ = X509_STORE_add_lookup(store, trust->bundleMethod_);
    if (trust->bundleLookup_ == nullptr) return nullptr;
    X509_LOOKUP_set_method_data(trust->bundleLookup_, reinterpret_cast<char*>(trust.get()));
    trust->bundle_ = system.bundle->string();
  } else {
    trust->bundleRead_ = true;
  }
  if (system.folder) X509_STORE_load_path(store, system.folder->c_str());
  if (!system.bundle && !system.folder) X509_STORE_set_default_paths(store);
  ERR_clear_error();
  if (extraCaFile && X509_STORE_load_file(store, extraCaFile->c_str()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return trust;
}

TrustStore::~TrustStore() {
  X509_STORE_free(store_);
  if (bundleMethod_ != nullptr) X509_LOOKUP_meth_free(bundleMethod_);
}

bool TrustStore::readBundle() {
  if (bundleRead_) return false;
  bundleRead_ = true;
  // What X509_STORE_load_file does with the file, into this lookup's store; a missing or damaged
  // bundle only trusts fewer.
  X509_load_cert_crl_file(bundleLookup_, bundle_.c_str(), X509_FILETYPE_PEM);
  ERR_clear_error();
  return true;
}

int TrustStore::lookUpBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type,
                                const X509_NAME* name, X509_OBJECT* found) {
  auto* trust = reinterpret_cast<TrustStore*>(X509_LOOKUP_get_method_data(lookup));
  if (!trust->readBundle()) return 0;  // read before: what it holds was already looked at
  X509_STORE* store = trust->store_;
  if (X509_STORE_lock(store) != 1) return 0;
  X509_OBJECT* object =
      X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name);
  int result = 0;
  // The lookup hands back the store's own reference, which its caller takes one of its own on
  // (as the folder's lookup does): the reference set1 adds is given back at once.
  if (object != nullptr && type == X509_LU_X509) {
    X509* certificate = X509_OBJECT_get0_X509(object);
    result = X509_OBJECT_set1_X509(found, certificate);
    if (result == 1) X509_free(certificate);
  } else if (object != nullptr && type == X509_LU_CRL) {
    X509_CRL* list = X509_OBJECT_get0_X509_CRL(object);
    result = X509_OBJECT_set1_X509_CRL(found, list);
    if (result == 1) X509_CRL_free(list);
  }
  X509_STORE_unlock(store);
  return result;
}

bool TrustStore::verify(X509_STORE_CTX* context) {
  const bool readBefore = bundleRead_;
  if (X509_verify_cert(context) == 1) return true;
  // A lookup during this verification may have read it too late for the issuer then sought.
  if (readBefore) return false;
  readBundle();
  // A context verifies once: the same chain and parameters again, now on the whole store.
  std::unique_ptr<X509_STORE_CTX, ContextDeleter> again(X509_STORE_CTX_new());
  if (!again || X509_STORE_CTX_init(again.get(), store_, X509_STORE_CTX_get0_cert(context),
                                    X509_STORE_CTX_get0_untrusted(context)) != 1)
    return false;
  X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(again.get()),
                         X509_STORE_CTX_get0_param(context));
  X509_STORE_CTX_set_verify_cb(again.get(), X509_STORE_CTX_get_verify_cb(context));
  const bool trusted = X509_verify_cert(again.get()) == 1;
  X509_STORE_CTX_set_error_depth(context, X509_STORE_CTX_get_error_depth(again.get()));
  X509_STORE_CTX_set_error(context, X509_STORE_CTX_get_error(again.get()));
  return trusted;
}

}  // namespace vantrel
