// The two sides of the login arithmetic.
#include "Corvel/srp/srpContext.h"

#include <vector>

#include "Corvel/os/osRandom.h"
#include "Corvel/srp/srpGroups.h"
#include "Corvel/srp/srpNumber.h"
#include "Corvel/srp/srpSha1.h"

namespace Corvel::srp {

namespace {

// Carries out one side of the login as a chain of steps, each allowed by a flag in State that the
// step before it set. The group comes first, then the verifier (server) or name and password
// (client), then GenerateKeys, ComputeKey and the proofs. Both sides compute both proofs in
// ComputeKey; the client sends M1, and the server releases M2 only after VerifyProof accepted it.
// The free functions at the end compute single values and need no Context.
std::string Hash(std::initializer_list<const std::string*> parts)
{
  Sha1 sha;
  for (const std::string* p : parts)
    sha.Update(*p);
  uint8_t aDigest[kSha1Size];
  sha.Final(aDigest);
  return std::string(reinterpret_cast<const char*>(aDigest), kSha1Size);
}

// H(S) without an unwiped copy of S.
std::string HashSecret(const Number& value)
{
  std::vector<uint8_t, WipingAllocator<uint8_t>> bytes(value.ByteLength());
  size_t uWritten = 0;
  // A value of 0 has no bytes; uWritten then stays 0 and the hash is that of empty input.
  if (!bytes.empty())
    mpz_export(bytes.data(), &uWritten, 1, 1, 1, 0, value);
  return Sha1Bytes(bytes.data(), uWritten);
}

// base^exp mod N in time independent of the exponent's bits; exp > 0 and N odd.
void PowSecret(Number& out, const Number& base, const Number& exp, const Number& prime)
{
  mpz_powm_sec(out, base, exp, prime);
}

bool IsUsable(const Number& prime, const Number& generator)
{
  // PowSecret needs an odd modulus, so this check has to come before any use of a group from
  // outside.
  return mpz_odd_p(prime.Get()) && mpz_cmp_ui(prime.Get(), 3) > 0 && mpz_cmp_ui(generator.Get(), 1) > 0 &&
         mpz_cmp(generator, prime) < 0;
}

} // namespace

// The flags build on each other: group, keys, key, peer verified. Repeating an early step clears
// the later ones, so no proof outlives the values it was made from.
struct Context::State
{
  std::string name, salt, primeBytes;
  Number N, g, k, v, secret, pub, peer, K;
  SecretBytes password;
  SecretBytes key;          // K
  std::string m1, m2;       // this side's expected proofs
  bool bGroup = false, bVerifier = false, bKeys = false, bKey = false, bPeerVerified = false;
};

Context::Context(Role role) : m_Role(role)
{
  // Must precede the State, whose Numbers may allocate through GMP: memory from one allocator must
  // not be released by another.
  InstallWipingAllocator();
  m_pState = std::make_unique<State>();
}

// Defined here because unique_ptr needs the complete State to delete it.
Context::~Context() = default;

void Context::SetUsername(const std::string& name)
{
  m_pState->name = name;
}

bool Context::SetGroup(const std::string& prime, const std::string& generator, const std::string& salt)
{
  State& s = *m_pState;
  // Cleared before the check, so a refused group leaves the context without any group rather than
  // with the former one.
  s.bGroup = s.bKeys = s.bKey = s.bPeerVerified = false;
  s.N.SetBytes(prime);
  s.g.SetBytes(generator);
  if (m_Role == Role::Server && !IsUsable(s.N, s.g))
    return false;
  s.primeBytes = prime;
  s.salt = salt;
  s.k.SetBytes(ComputeMultiplier(s.N.GetBytes(), s.g.GetBytes()));
  s.bGroup = true;
  return true;
}

bool Context::SetVerifier(const std::string& verifier)
{
  State& s = *m_pState;
  s.v.SetBytes(verifier);
  s.bVerifier = !s.v.IsZero();
  return s.bVerifier;
}

void Context::SetPassword(const void* pData, size_t uSize)
{
  m_pState->password.Assign(pData, uSize);
}

void Context::GetGroup(std::string& prime, std::string& generator) const
{
  prime = m_pState->bGroup ? m_pState->N.GetBytes() : std::string();
  generator = m_pState->bGroup ? m_pState->g.GetBytes() : std::string();
}

bool Context::GenerateKeys(std::string& publicValue)
{
  uint8_t aSecret[kSecretBytes];
  bool bOk = OS::GetRandomBytes(aSecret, sizeof(aSecret)) && GenerateKeysFrom(aSecret, sizeof(aSecret), publicValue);
  // Runs on failure too, so the secret does not stay on the stack.
  SecureZero(aSecret, sizeof(aSecret));
  return bOk;
}

bool Context::GenerateKeysFrom(const void* pSecret, size_t uSize, std::string& publicValue)
{
  State& s = *m_pState;
  if (!s.bGroup)
    return false;
  if (m_Role == Role::Client) {
    // The client computes only with a listed prime and its matching generator, which also stands
    // in for the check that SetGroup makes for servers alone.
    const Rfc5054Group* pGroup = FindRfc5054Group(s.primeBytes);
    if (!pGroup || mpz_cmp_ui(s.g.Get(), pGroup->uGenerator) != 0)
      return false;
  } else if (!s.bVerifier) {
    return false;
  }
  s.secret.SetBytes(pSecret, uSize);
  // PowSecret needs an exponent above 0.
  if (s.secret.IsZero())
    return false;
  PowSecret(s.pub, s.g, s.secret, s.N);
  if (m_Role == Role::Server) {
    // B = k*v + g^b mod N. With N = 23, g = 5, b = 3, k = 4 and v = 5, g^b is 125 mod 23 = 10, and
    // 20 + 10 = 30 gives 7.
    Number kv;
    mpz_mul(kv, s.k, s.v);
    mpz_add(s.pub, s.pub, kv);
    mpz_mod(s.pub, s.pub, s.N);
  }
  s.bKeys = true;
  s.bKey = s.bPeerVerified = false;
  publicValue = s.pub.GetBytes();
  return true;
}

bool Context::ComputeKey(const std::string& peerPublic, std::string& key)
{
  State& s = *m_pState;
  if (!s.bKeys)
    return false;
  // Cleared before the peer's value is checked, so a refused value cannot leave an earlier key in
  // use.
  s.bKey = s.bPeerVerified = false;
  s.peer.SetBytes(peerPublic);
  // A peer value of 0 (or N, or beyond N) would force a known secret.
  if (s.peer.IsZero() || mpz_cmp(s.peer, s.N) >= 0)
    return false;
  // A is the client's value and B the server's in either role, so both sides hash them in the same
  // order.
  const Number& A = m_Role == Role::Client ? s.pub : s.peer;
  const Number& B = m_Role == Role::Client ? s.peer : s.pub;
  size_t uPad = s.N.ByteLength();
  Number u, S;
  u.SetBytes(ComputeScrambler(A.GetPadded(uPad), B.GetPadded(uPad)));
  // With u = 0 the verifier would drop out of the server's S, as v^0 is 1.
  if (u.IsZero())
    return false;
  if (m_Role == Role::Client) {
    Number x, base, exp;
    SecretBytes xBytes = ComputePrivateKey(s.salt, s.name, s.password.Data(), s.password.Size());
    x.SetBytes(xBytes.Data(), xBytes.Size());
    if (x.IsZero())
      return false;
    PowSecret(base, s.g, x, s.N);
    mpz_mul(base, base, s.k);
    mpz_sub(base, s.peer, base);
    // The difference may be negative; mpz_mod brings it into 0..N-1. In the example above, with v
    // = g^x = 5, 7 - 4 * 5 = -13 becomes 10, which is g^b again.
    mpz_mod(base, base, s.N);
    mpz_mul(exp, u, x);
    // The exponent a + u*x is not reduced; it is above 0 because a, u and x are.
    mpz_add(exp, exp, s.secret);
    PowSecret(S, base, exp, s.N);
  } else {
    Number base;
    mpz_powm(base, s.v, u, s.N);  // u is public
    mpz_mul(base, base, s.peer);
    mpz_mod(base, base, s.N);
    PowSecret(S, base, s.secret, s.N);
  }
  key = HashSecret(S);
  s.key.Assign(key.data(), key.size());
  std::string hN = Sha1Bytes(s.N.GetBytes()), hG = Sha1Bytes(s.g.GetBytes()), hI = Sha1Bytes(s.name);
  // XORs H(g) into H(N), the first part of M1.
  for (size_t i = 0; i < kSha1Size; ++i)
    hN[i] = char(hN[i] ^ hG[i]);
  std::string aBytes = A.GetBytes(), bBytes = B.GetBytes();
  s.m1 = Hash({&hN, &hI, &s.salt, &aBytes, &bBytes, &key});
  // M2 covers M1, so it has to be computed after it.
  s.m2 = Hash({&aBytes, &s.m1, &key});
  s.bKey = true;
  return true;
}

bool Context::GetProof(std::string& proof) const
{
  const State& s = *m_pState;
  if (!s.bKey || (m_Role == Role::Server && !s.bPeerVerified))
    return false;
  proof = m_Role == Role::Client ? s.m1 : s.m2;
  return true;
}

bool Context::VerifyProof(const std::string& proof)
{
  State& s = *m_pState;
  if (!s.bKey)
    return false;
  bool bOk = ConstantTimeEqual(proof, m_Role == Role::Client ? s.m2 : s.m1);
  // Assigned either way, so a wrong proof after a right one locks GetProof again.
  if (m_Role == Role::Server)
    s.bPeerVerified = bOk;
  return bOk;
}

// The generator is padded to the length of the prime as passed, so leading zero bytes in the prime
// would change k. SetGroup passes it without them.
std::string ComputeMultiplier(const std::string& prime, const std::string& generator)
{
  Number g;
  g.SetBytes(generator);
  std::string padded = g.GetPadded(prime.size());
  return Hash({&prime, &padded});
}

SecretBytes ComputePrivateKey(const std::string& salt, const std::string& name, const void* pPassword,
                              size_t uPasswordSize)
{
  Sha1 inner;
  inner.Update(name);
  inner.Update(":", 1);
  inner.Update(pPassword, uPasswordSize);
  uint8_t aDigest[kSha1Size];
  inner.Final(aDigest);
  Sha1 outer;
  outer.Update(salt);
  outer.Update(aDigest, sizeof(aDigest));
  // Overwrites the inner digest, so the single wipe below covers both.
  outer.Final(aDigest);
  SecretBytes x(aDigest, sizeof(aDigest));
  SecureZero(aDigest, sizeof(aDigest));
  return x;
}

std::string ComputeScrambler(const std::string& paddedA, const std::string& paddedB)
{
  return Hash({&paddedA, &paddedB});
}

bool IsUsableGroup(const std::string& prime, const std::string& generator)
{
  // This may be called before any Context exists, so the allocator is installed here too, ahead of
  // the Numbers.
  InstallWipingAllocator();
  Number N, g;
  N.SetBytes(prime);
  g.SetBytes(generator);
  return IsUsable(N, g);
}

std::string ComputeVerifier(const std::string& prime, const std::string& generator, const std::string& salt,
                            const std::string& name, const void* pPassword, size_t uPasswordSize)
{
  // Also installs the wiping allocator before the Numbers below are made.
  if (!IsUsableGroup(prime, generator))
    return std::string();
  Number N, g, x, v;
  N.SetBytes(prime);
  g.SetBytes(generator);
  SecretBytes xBytes = ComputePrivateKey(salt, name, pPassword, uPasswordSize);
  x.SetBytes(xBytes.Data(), xBytes.Size());
  if (x.IsZero())
    return std::string();
  PowSecret(v, g, x, N);
  return v.GetBytes();
}

} // namespace Corvel::srp
