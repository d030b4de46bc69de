// libFuzzer target: the values an SRP peer sends. The first byte picks the
// side (bit 0) and the group (bit 1: the 1024- or 1536-bit one); the rest
// is the peer's public value, and its last 20 bytes also serve as a proof.
// A key is taken only from a value in 1..N-1; a server gives no proof of
// its own before the client's checked out, and no made-up proof passes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Corvel/srp/srpContext.h"
#include "Corvel/srp/srpGroups.h"
#include "Corvel/srp/srpNumber.h"

namespace {

const char kUser[] = "fuzz";
const char kPassword[] = "not-a-secret";
const char kSalt[] = "0123456789";

std::string GeneratorBytes(uint32_t uGenerator)
{
  std::string g;
  for (; uGenerator; uGenerator >>= 8)
    g.insert(g.begin(), char(uGenerator & 0xFF));
  return g;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  using namespace Corvel::srp;
  if (uSize < 1)
    return 0;
  const bool bServer = (pData[0] & 1) != 0;
  const Rfc5054Group& group = GetRfc5054Groups()[(pData[0] >> 1) & 1];
  const std::string prime = group.GetPrime(), generator = GeneratorBytes(group.uGenerator);
  const std::string salt(kSalt, sizeof(kSalt) - 1);
  Context side(bServer ? Role::Server : Role::Client);
  side.SetUsername(kUser);
  if (!side.SetGroup(prime, generator, salt))
    abort();
  if (bServer) {
    if (!side.SetVerifier(ComputeVerifier(prime, generator, salt, kUser, kPassword, sizeof(kPassword) - 1)))
      abort();
  } else {
    side.SetPassword(kPassword, sizeof(kPassword) - 1);
  }
  const uint8_t aSecret[kSecretBytes] = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::string mine, key, proof;
  if (!side.GenerateKeysFrom(aSecret, sizeof(aSecret), mine))
    abort();
  const std::string peer(reinterpret_cast<const char*>(pData) + 1, uSize - 1);
  Corvel::srp::Number value, modulus;
  value.SetBytes(peer);
  modulus.SetBytes(prime);
  const bool bInRange = !value.IsZero() && mpz_cmp(value.Get(), modulus.Get()) < 0;
  const bool bKey = side.ComputeKey(peer, key);
  if (bKey && !bInRange)
    abort();
  if (!bKey)
    return 0;
  if (bServer && side.GetProof(proof))
    abort();
  if (!bServer && (!side.GetProof(proof) || proof.size() != 20))
    abort();
  const std::string made = peer.size() >= 20 ? peer.substr(peer.size() - 20) : peer;
  if (side.VerifyProof(made))
    abort();
  return 0;
}
