/*
 * Keeps a process-wide list of extra certificate authorities read from PEM files and applies it,
 * with per-request relax bits, to each TLS context libcurl creates. Adding and clearing change the
 * list under its lock. PrepareSslContext, libcurl's context callback, copies the list into the
 * context's store, stores the relax bits in the context's ex-data and installs VerifyCertificate.
 * During the handshake, VerifyCertificate reads the bits back and accepts date or issuer faults
 * only when the matching bit is set. A change to the list reaches only contexts prepared
 * afterwards.
 */
#include "tls_trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <vector>

#include "inet/trust.h"
#include "kernel/mutex.h"

namespace inet {
namespace {

struct X509Deleter {
  void operator()(X509* cert) const noexcept { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

struct ExtraAuthorities {
  kernel::Mutex lock;
  std::vector<X509Ptr> certificates OU_GUARDED_BY(lock);
};

ExtraAuthorities& Extra() {
  static ExtraAuthorities* extra = new ExtraAuthorities;  // outlives every handshake
  return *extra;
}

int RelaxIndex() {
  // One ex-data slot for the relax bits, allocated on first use; the function-local static makes
  // that happen once across threads.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

bool IsDateFault(int error) {
  return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID;
}

bool IsIssuerFault(int error) {
  switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return true;
    default:
      return false;
  }
}

int VerifyCertificate(int preverify_ok, X509_STORE_CTX* store) {
  // Only a failed check is considered for forgiving; a passed one is returned as is.
  if (preverify_ok == 1) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl == nullptr) return preverify_ok;
  const auto relax =
      reinterpret_cast<std::uintptr_t>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), RelaxIndex()));
  const int error = X509_STORE_CTX_get_error(store);
  const bool forgiven = ((relax & detail::kRelaxDates) != 0 && IsDateFault(error)) ||
                        ((relax & detail::kRelaxUnknownIssuer) != 0 && IsIssuerFault(error));
  if (!forgiven) return preverify_ok;
  // Clear the fault so that the connection's final verification result stays clean unless
  // another, unforgiven fault follows.
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

}  // namespace

bool AddTrustedCertificateAuthorities(const std::string& pem_path) {
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(pem_path.c_str(), "r"), &BIO_free);
  if (!file) {
    ERR_clear_error();
    return false;
  }
  std::vector<X509Ptr> loaded;
  // Reading stops at the first block that doesn't parse; certificates read before it are kept.
  while (X509* cert = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
    loaded.emplace_back(cert);
  }
  ERR_clear_error();  // the loop ends on an "end of file" error
  // A file with no readable certificate returns false and leaves the list unchanged.
  if (loaded.empty()) return false;
  ExtraAuthorities& extra = Extra();
  kernel::MutexLock lock(extra.lock);
  for (auto& cert : loaded) extra.certificates.push_back(std::move(cert));
  return true;
}

void ClearTrustedCertificateAuthorities() {
  ExtraAuthorities& extra = Extra();
  kernel::MutexLock lock(extra.lock);
  extra.certificates.clear();
}

namespace detail {

CURLcode PrepareSslContext(CURL*, void* ssl_ctx, void* relax_bits) noexcept {
  auto* context = static_cast<SSL_CTX*>(ssl_ctx);
  {
    ExtraAuthorities& extra = Extra();
    kernel::MutexLock lock(extra.lock);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (const auto& cert : extra.certificates) X509_STORE_add_cert(store, cert.get());
  }
  ERR_clear_error();  // a certificate already in the store is not a fault worth reporting
  if (SSL_CTX_set_ex_data(context, RelaxIndex(), relax_bits) != 1) return CURLE_OUT_OF_MEMORY;
  // The verify mode libcurl chose is kept; only the callback is added.
  SSL_CTX_set_verify(context, SSL_CTX_get_verify_mode(context), &VerifyCertificate);
  return CURLE_OK;
}

}  // namespace detail
}  // namespace inet
