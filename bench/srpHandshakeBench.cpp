// A whole 2048-bit login (both sides: keys, session keys, both proofs)
// against four bare constant-time modular powers with 256-bit exponents, the
// least work any SRP handshake of this size does. The median ratio is
// printed at the end.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <string>

#include "bench/benchRatio.h"
#include "Corvel/os/osRandom.h"
#include "Corvel/srp/srpContext.h"
#include "Corvel/srp/srpGroups.h"

namespace {

using Corvel::srp::Context;
using Corvel::srp::Role;

// Holds the login data that both benchmarks draw on: the group's prime and generator, the salt and
// the verifier derived from them. The handshake runs client and server in one thread, passing
// public keys and proofs between them as strings. The reference raises 2 to random exponents
// modulo the same prime, so both work on numbers of the same size.
struct Account
{
  std::string N, g = std::string(1, '\x02'), salt = "0123456789", verifier;
  Account()
  {
    N = Corvel::srp::GetRfc5054Groups()[2].GetPrime();
    verifier = Corvel::srp::ComputeVerifier(N, g, salt, "alice", "password", 8);
  }
};

void BM_Handshake2048(benchmark::State& state)
{
  // Static, so the verifier is computed once and stays out of the timed loop.
  static Account account;
  for (auto _ : state) {
    Context client(Role::Client), server(Role::Server);
    client.SetUsername("alice");
    client.SetGroup(account.N, account.g, account.salt);
    client.SetPassword("password", 8);
    server.SetUsername("alice");
    server.SetGroup(account.N, account.g, account.salt);
    server.SetVerifier(account.verifier);
    std::string A, B, clientKey, serverKey, m1, m2;
    // Both public keys must exist before either ComputeKey call, since each side needs the
    // other's.
    client.GenerateKeys(A);
    server.GenerateKeys(B);
    client.ComputeKey(B, clientKey);
    server.ComputeKey(A, serverKey);
    client.GetProof(m1);
    server.VerifyProof(m1);
    server.GetProof(m2);
    if (!client.VerifyProof(m2))
      state.SkipWithError("login failed");
  }
}
BENCHMARK(BM_Handshake2048)->Unit(benchmark::kMillisecond)->Repetitions(9);

void BM_FourPowmSec(benchmark::State& state)
{
  static Account account;
  mpz_t N, base, exp, out;
  mpz_inits(N, base, exp, out, nullptr);
  // Reads the prime as single bytes, most significant first.
  mpz_import(N, account.N.size(), 1, 1, 1, 0, account.N.data());
  mpz_set_ui(base, 2);
  unsigned char aExp[32];
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      Corvel::OS::GetRandomBytes(aExp, sizeof(aExp));
      // Setting the top bit makes every exponent a full 256 bits, for example 0x13 becomes 0x93,
      // and keeps it above zero as mpz_powm_sec requires.
      aExp[0] |= 0x80;
      mpz_import(exp, sizeof(aExp), 1, 1, 1, 0, aExp);
      mpz_powm_sec(out, base, exp, N);
      benchmark::DoNotOptimize(out);
    }
  }
  mpz_clears(N, base, exp, out, nullptr);
}
BENCHMARK(BM_FourPowmSec)->Unit(benchmark::kMillisecond)->Repetitions(9);

} // namespace

int main(int argc, char** argv)
{
  // The two names must match the registered benchmark functions.
  return Bench::RunWithRatios(argc, argv,
                       {{"2048-bit login, both sides / four bare mpz_powm_sec", "BM_Handshake2048", "BM_FourPowmSec",
                         "<= 1.3"}});
}
