// One side of an SRP-6a login (RFC 5054 with SHA-1): the client proves that
// it knows the password, the server that it holds the verifier, and both end
// with the same 20-byte session key; the password never travels.
//
//   k = H(N | PAD(g))          x = H(s | H(I ":" P))       v = g^x
//   A = g^a                    B = k*v + g^b               u = H(PAD(A) | PAD(B))
//   client S = (B - k*g^x)^(a + u*x)   server S = (A * v^u)^b   K = H(S)
//   M1 = H((H(N) xor H(g)) | H(I) | s | A | B | K)         M2 = H(A | M1 | K)
//
// PAD widens to the length of N; other numbers are their big-endian bytes
// without leading zeros. All byte strings are raw bytes. A context is used by
// one thread at a time; every secret it holds is wiped when it is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Corvel/srp/srpSecret.h"

namespace Corvel::srp {

constexpr size_t kSecretBytes = 32;  // a and b: 256 random bits
constexpr size_t kSaltBytes = 10;    // salts of new accounts

enum class Role { Client, Server };

class Context
{
public:
  explicit Context(Role role);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Role GetRole() const { return m_Role; }
  void SetUsername(const std::string& name);
  // The group and the salt. A server accepts any odd N above 3 with 1 < g < N;
  // a client stores what it is given and refuses foreign groups later.
  bool SetGroup(const std::string& prime, const std::string& generator, const std::string& salt);
  // Server: the account's verifier; false when it is 0.
  bool SetVerifier(const std::string& verifier);
  // Client: the password bytes.
  void SetPassword(const void* pData, size_t uSize);
  // N and g as big-endian bytes; empty before SetGroup.
  void GetGroup(std::string& prime, std::string& generator) const;

  // Draws this side's secret and gives its public value (A or B); false when
  // the context lacks what it needs (a client's group not one of RFC 5054, a
  // server without verifier) or no random bytes could be had.
  bool GenerateKeys(std::string& publicValue);
  // The same with a given secret (big-endian bytes), for known-answer checks.
  bool GenerateKeysFrom(const void* pSecret, size_t uSize, std::string& publicValue);
  // Takes the peer's public value and computes the session key K; false when
  // that value is 0 mod N, u is 0 or no keys were generated.
  bool ComputeKey(const std::string& peerPublic, std::string& key);
  // This side's proof: the client's M1 once the key exists; the server's M2
  // only after it accepted the client's proof (so a failed login teaches the
  // peer nothing to test passwords against). False otherwise.
  bool GetProof(std::string& proof) const;
  // Checks the peer's proof in constant time.
  bool VerifyProof(const std::string& proof);

private:
  struct State;
  Role m_Role;
  std::unique_ptr<State> m_pState;
};

// The pieces of the computation, for the context and for known-answer tests.
std::string ComputeMultiplier(const std::string& prime, const std::string& generator);    // k
SecretBytes ComputePrivateKey(const std::string& salt, const std::string& name,
                              const void* pPassword, size_t uPasswordSize);                // x
// u from PAD(A) and PAD(B).
std::string ComputeScrambler(const std::string& paddedA, const std::string& paddedB);
// v = g^x for a new account; empty when the group is not usable.
std::string ComputeVerifier(const std::string& prime, const std::string& generator, const std::string& salt,
                            const std::string& name, const void* pPassword, size_t uPasswordSize);
// N odd and above 3, 1 < g < N: a group whose arithmetic is defined.
bool IsUsableGroup(const std::string& prime, const std::string& generator);

} // namespace Corvel::srp
