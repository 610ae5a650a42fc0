/*
 * Turns UTF-8 text into a key: the MD5 digest of its bytes, written as 32 lowercase hex digits.
 * The process shares one CryptoAPI provider, while each call creates and destroys its own hash.
 * Any failure along the way yields an empty string.
 */
#include <windows.h>
#include <wincrypt.h>

#include "bridge/messages.h"

namespace bridge {
namespace {

// One verify-only provider for the process; hashing objects are per call,
// so any thread may use it.
HCRYPTPROV Provider() {
  // A function-local static is initialised once, even across threads. A failed acquisition is
  // cached as 0, so every later call returns an empty key.
  static HCRYPTPROV provider = [] {
    HCRYPTPROV p = 0;
    if (!CryptAcquireContextW(&p, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) p = 0;
    return p;
  }();
  return provider;
}

}  // namespace

std::string DownloadKey(std::string_view utf8) {
  HCRYPTPROV provider = Provider();
  if (!provider) return {};
  HCRYPTHASH hash = 0;
  if (!CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) return {};
  BYTE digest[16];
  DWORD size = sizeof digest;
  bool ok = CryptHashData(hash, reinterpret_cast<const BYTE*>(utf8.data()), static_cast<DWORD>(utf8.size()), 0) &&
            CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof digest;
  CryptDestroyHash(hash);
  if (!ok) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key(32, '0');
  for (int i = 0; i < 16; ++i) {
    // The high nibble comes first, so a byte 0xA7 becomes "a7".
    key[2 * i] = kHex[digest[i] >> 4];
    key[2 * i + 1] = kHex[digest[i] & 15];
  }
  return key;
}

}  // namespace bridge
