// The login arithmetic: RFC 5054's known answers, a full login both ways,
// and the values a hostile peer could send.
#include "Corvel/srp/srpContext.h"

#include <gtest/gtest.h>

#include <string>

#include "Corvel/srp/srpGroups.h"
#include "Corvel/srp/srpSha1.h"

namespace {

using Corvel::srp::Context;
using Corvel::srp::Role;

// Checks the SRP login arithmetic, first against published values and then with random secrets,
// bad peer values and bad groups. Numbers travel as big-endian bytes in strings, and the hex
// helpers convert them for comparison. A login runs in a fixed order: both sides generate keys,
// each computes the shared key from the other's public value, the client proves first, and the
// server answers only after it has checked that proof.
std::string FromHex(const std::string& hex)
{
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Brings `ToHex` output to the upper case of the constants, so that a comparison does not depend
// on letter case.
std::string Upper(std::string hex)
{
  for (char& c : hex)
    c = char(toupper(c));
  return hex;
}

std::string Hex(const std::string& bytes)
{
  return Upper(Corvel::srp::ToHex(bytes));
}

// RFC 5054, appendix B: the 1024-bit group, user "alice", "password123".
const char kSalt[] = "BEB25379D1A8581EB5A727673A2441EE";
// The two secret exponents, client and server; the public values further down are computed from
// them.
const char kA[] = "60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393";
const char kB[] = "E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20";
// What the server stores in place of the password.
const char kVerifier[] =
    "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729FDC59"
    "F105B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2B9DA6E04"
    "E058AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB";
const char kPublicA[] =
    "61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B2D1A5358A2CF1B6E"
    "0BFCF99F921530EC8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03E1327F44BE087EF06530E69F66615261"
    "EEF54073CA11CF5858F0EDFDFE15EFEAB349EF5D76988A3672FAC47B0769447B";
const char kPublicB[] =
    "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236F99D9"
    "B681CBF87837EC996C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F388838E7A"
    "00030B331EB76840910440B1B27AAEAEEB4012B7D7665238A8E3FB004B117B58";
// The shared secret before hashing. The contexts give out only its hash, so the test hashes this
// value to compare.
const char kPremaster[] =
    "B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F67809F"
    "0876E2D013800D6C41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210DCC1F10EB3394"
    "3CD67FC88A2F39A4BE5BEC4EC0A3212DC346D7E474B29EDE8A469FFECA686E5A";

// Prepares a client and a server for the same user, group and salt. The verifier is computed
// afresh for the right password, and the first test compares it with the published one.
class SrpLogin : public ::testing::Test
{
protected:
  void SetUp() override
  {
    N = Corvel::srp::GetRfc5054Groups()[0].GetPrime();
    salt = FromHex(kSalt);
    verifier = Corvel::srp::ComputeVerifier(N, g, salt, "alice", "password123", 11);
  }

  // The result of `SetGroup` is not looked at here: a client with a group it does not accept fails
  // later, in `GenerateKeys`.
  void MakeClient(Context& client, const char* pPassword)
  {
    client.SetUsername("alice");
    client.SetGroup(N, g, salt);
    client.SetPassword(pPassword, strlen(pPassword));
  }

  // The server gets the verifier and never sees the password. A failed assertion leaves only this
  // helper, not the test that called it.
  void MakeServer(Context& server)
  {
    server.SetUsername("alice");
    ASSERT_TRUE(server.SetGroup(N, g, salt));
    ASSERT_TRUE(server.SetVerifier(verifier));
  }

  std::string N, salt, verifier;
  // The generator 2 as a single byte.
  std::string g = std::string(1, '\x02');
};

TEST_F(SrpLogin, KnownAnswersOfTheStandard)
{
  EXPECT_EQ(Hex(Corvel::srp::ComputeMultiplier(N, g)), "7556AA045AEF2CDD07ABAF0F665C3E818913186F");
  Corvel::srp::SecretBytes x = Corvel::srp::ComputePrivateKey(salt, "alice", "password123", 11);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(x.Data()), x.Size())),
            "94B7555AABE9127CC58CCF4993DB6CF84D16C124");
  EXPECT_EQ(Hex(verifier), kVerifier);

  Context client(Role::Client), server(Role::Server);
  MakeClient(client, "password123");
  MakeServer(server);
  std::string A, B, clientKey, serverKey;
  std::string a = FromHex(kA), b = FromHex(kB);
  // Takes the secrets from the caller, where `GenerateKeys` draws random ones; only so can the
  // public values be compared with fixed answers.
  ASSERT_TRUE(client.GenerateKeysFrom(a.data(), a.size(), A));
  ASSERT_TRUE(server.GenerateKeysFrom(b.data(), b.size(), B));
  EXPECT_EQ(Hex(A), kPublicA);
  EXPECT_EQ(Hex(B), kPublicB);
  EXPECT_EQ(Hex(Corvel::srp::ComputeScrambler(A, B)), "CE38B9593487DA98554ED47D70A7AE5F462EF019");

  ASSERT_TRUE(client.ComputeKey(B, clientKey));
  ASSERT_TRUE(server.ComputeKey(A, serverKey));
  // K = H(S): the key shows that both sides reached the standard's S.
  EXPECT_EQ(clientKey, Corvel::srp::Sha1Bytes(FromHex(kPremaster)));
  EXPECT_EQ(serverKey, clientKey);

  std::string m1, m2;
  // Asked before `VerifyProof` has succeeded, so it must fail even though the server already has
  // its key.
  EXPECT_FALSE(server.GetProof(m2)) << "the server proves nothing before the client did";
  ASSERT_TRUE(client.GetProof(m1));
  EXPECT_TRUE(server.VerifyProof(m1));
  ASSERT_TRUE(server.GetProof(m2));
  EXPECT_TRUE(client.VerifyProof(m2));
}

// With the wrong password both sides still compute a key without any error. The keys merely
// differ, and the difference comes to light when the server checks the client's proof.
TEST_F(SrpLogin, RandomSecretsAgreeAndAWrongPasswordFailsBothChecks)
{
  for (const char* pPassword : {"password123", "password124"}) {
    Context client(Role::Client), server(Role::Server);
    MakeClient(client, pPassword);
    MakeServer(server);
    std::string A, B, clientKey, serverKey, m1, m2;
    ASSERT_TRUE(client.GenerateKeys(A));
    ASSERT_TRUE(server.GenerateKeys(B));
    ASSERT_TRUE(client.ComputeKey(B, clientKey));
    ASSERT_TRUE(server.ComputeKey(A, serverKey));
    ASSERT_TRUE(client.GetProof(m1));
    bool bRight = std::string(pPassword) == "password123";
    EXPECT_EQ(clientKey == serverKey, bRight) << pPassword;
    EXPECT_EQ(server.VerifyProof(m1), bRight) << pPassword;
    // A server that refused the client has no proof to give; a forged one fails.
    EXPECT_EQ(server.GetProof(m2), bRight) << pPassword;
    if (!bRight)
      m2 = std::string(20, 'x');
    EXPECT_EQ(client.VerifyProof(m2), bRight) << pPassword;
  }
}

TEST_F(SrpLogin, HostilePublicValuesGiveNoKey)
{
  // Every value but N + 1 is empty or zero modulo N: N itself, and N with a zero byte appended,
  // which is 256 x N. Such a value would make the shared secret independent of the password. The
  // increment below changes the last byte alone, so it gives N + 1 only for a prime that does not
  // end in FF.
  std::string zero(1, '\0'), n1 = N, n2 = N + std::string(1, '\0');
  n1.back() = char(n1.back() + 1);  // N + 1: 1 mod N, but beyond N
  for (const std::string& peer : {zero, std::string(), N, n1, n2}) {
    Context client(Role::Client), server(Role::Server);
    MakeClient(client, "password123");
    MakeServer(server);
    std::string A, B, key, proof;
    ASSERT_TRUE(client.GenerateKeys(A));
    ASSERT_TRUE(server.GenerateKeys(B));
    EXPECT_FALSE(client.ComputeKey(peer, key));
    EXPECT_FALSE(server.ComputeKey(peer, key));
    // A refused peer value must leave the context without a key, so it can neither give a proof
    // nor accept one.
    EXPECT_FALSE(client.GetProof(proof));
    EXPECT_FALSE(client.VerifyProof(proof));
    EXPECT_FALSE(server.VerifyProof(proof));
  }
}

// The client compares prime and generator byte for byte with its table, and the pair has to match:
// the right prime with generator 5 is refused. No username or password is set, as generating keys
// needs only the group.
TEST_F(SrpLogin, ClientTakesOnlyTheStandardGroups)
{
  std::string A;
  std::string odd = N;
  // One flipped bit gives a number of the same length that is not in the table.
  odd[5] = char(odd[5] ^ 1);
  struct Case
  {
    std::string prime, generator;
    bool bAccepted;
  };
  const Case cases[] = {
      {N, g, true},
      {N, std::string(1, '\x05'), false},
      {odd, g, false},
      {std::string(1, '\0') + N, g, false},  // not byte-equal
      {Corvel::srp::GetRfc5054Groups()[6].GetPrime(), std::string(1, '\x13'), true},
  };
  for (const Case& c : cases) {
    Context client(Role::Client);
    client.SetGroup(c.prime, c.generator, salt);
    EXPECT_EQ(client.GenerateKeys(A), c.bAccepted) << c.prime.size() << " bytes";
  }
  // A client that was never given a group fails in the same way.
  Context empty(Role::Client);
  EXPECT_FALSE(empty.GenerateKeys(A));
}

// The server reports a bad group at once from `SetGroup`, unlike the client. Refused are an even
// modulus, generator 1, a generator equal to the modulus and so zero modulo it, and the modulus 3,
// where the powers of 2 are only 1 and 2.
TEST_F(SrpLogin, ServerRefusesGroupsWithoutDefinedArithmetic)
{
  std::string even = N;
  // Clears the lowest bit, which makes the odd prime even.
  even.back() = char(even.back() & ~1);
  Context server(Role::Server);
  EXPECT_FALSE(server.SetGroup(even, g, salt));
  EXPECT_FALSE(server.SetGroup(N, std::string(1, '\x01'), salt));
  EXPECT_FALSE(server.SetGroup(N, N, salt));
  EXPECT_FALSE(server.SetGroup(std::string(1, '\x03'), g, salt));
  // There is no error code here; an empty string says that the group was refused.
  EXPECT_TRUE(Corvel::srp::ComputeVerifier(even, g, salt, "alice", "p", 1).empty());
  std::string B;
  // None of the refused groups may have stuck. Even with a good one set, the server still needs a
  // verifier, and a verifier of zero is not taken.
  EXPECT_FALSE(server.GenerateKeys(B)) << "no group, no verifier";
  ASSERT_TRUE(server.SetGroup(N, g, salt));
  EXPECT_FALSE(server.GenerateKeys(B)) << "no verifier";
  EXPECT_FALSE(server.SetVerifier(std::string(1, '\0')));
}

} // namespace
