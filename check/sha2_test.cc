/*
 * Checks the three digests and the base64 encoder against known results. Digests come back as raw
 * bytes, so a helper turns them into hex before they are compared with the expected text. One test
 * covers published messages and then lengths around the padding limits; the other covers base64
 * for each possible remainder of three bytes.
 */
#include "check/sha2.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned because a negative char, shifted right, would index before the
  // start of kHex.
  for (unsigned char b : bytes) {
    // The high half comes first, so byte 0xBA becomes "ba".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The examples of FIPS 180-4 (one block, two blocks, a million "a"), and the
// lengths at the edges of padding: 55/56 bytes for the 64-byte blocks,
// 111/112 for the 128-byte ones.
TEST(Sha2, DigestsOfTheStandardsExamples) {
  const std::string abc = "abc";
  // These 56 bytes plus the 0x80 byte and the 8-byte length make 65, one more than a block holds,
  // so padding spills into a second block.
  const std::string two_blocks_256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // The same spill for 128-byte blocks: 112 + 1 + 16 = 129.
  const std::string two_blocks_512 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  // A million bytes fill 15625 blocks of 64 exactly, so SHA-256 ends with a block of padding
  // alone.
  const std::string million(1000000, 'a');
  const struct {
    sha2::Algorithm algorithm;
    // A reference spares copying the million bytes into each row that uses them. The temporary
    // made from "" lives as long as the array, since brace initialisation of an aggregate extends
    // it.
    const std::string& data;
    const char* digest;
  } cases[] = {
      {sha2::Algorithm::Sha256, abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {sha2::Algorithm::Sha256, two_blocks_256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {sha2::Algorithm::Sha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {sha2::Algorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {sha2::Algorithm::Sha384, abc,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {sha2::Algorithm::Sha384, two_blocks_512,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {sha2::Algorithm::Sha384, million,
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
      {sha2::Algorithm::Sha512, abc,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      {sha2::Algorithm::Sha512, two_blocks_512,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
       "c7d329eeb6dd26545e96e55b874be909"},
      {sha2::Algorithm::Sha512, million,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
       "eb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters go into the trace, which keeps the million-byte message out of
    // a failure report.
    SCOPED_TRACE(c.data.substr(0, 20));
    EXPECT_EQ(hex(sha2::digest(c.algorithm, c.data)), c.digest);
  }
  // The lengths at the edges of padding: the length field fits the last
  // block (55, 111) or needs one more (64, 128). Digests' first 8 bytes.
  const struct {
    // 55 + 1 + 8 = 64 and 111 + 1 + 16 = 128 fill a block to the last byte. Each length runs
    // through all three algorithms, as an edge for one block size is an ordinary length for the
    // other.
    size_t length;
    const char* sha256;
    const char* sha384;
    const char* sha512;
  } edges[] = {
      {55, "d5e285683cd4efc0", "a66523395070ed9a", "db9981645857e598"},
      {64, "7ce100971f64e700", "06122472d006e275", "791c91ff44685987"},
      {111, "5ba60613dba318e9", "dfec6588f894c2b0", "9a2a120825c23198"},
      {128, "24da1b81d0b16df6", "e660584956c8b1df", "e2e22f8422b54b06"},
  };
  for (const auto& e : edges) {
    std::string data(e.length, 'x');
    // Sixteen hex digits stand for the 8 bytes compared.
    EXPECT_EQ(hex(sha2::digest(sha2::Algorithm::Sha256, data)).substr(0, 16), e.sha256) << e.length;
    EXPECT_EQ(hex(sha2::digest(sha2::Algorithm::Sha384, data)).substr(0, 16), e.sha384) << e.length;
    EXPECT_EQ(hex(sha2::digest(sha2::Algorithm::Sha512, data)).substr(0, 16), e.sha512) << e.length;
  }
}

TEST(Sha2, Base64OfEveryRemainder) {
  EXPECT_EQ(sha2::base64(""), "");
  // The byte 0x66 splits into 011001 and 10 padded to 100000, giving "Z" and "g"; two "=" fill the
  // group of four.
  EXPECT_EQ(sha2::base64("f"), "Zg==");
  EXPECT_EQ(sha2::base64("fo"), "Zm8=");
  EXPECT_EQ(sha2::base64("foo"), "Zm9v");
  EXPECT_EQ(sha2::base64("foob"), "Zm9vYg==");
  // Bytes above 0x7F would expose sign extension. Their six-bit groups are 63, 63, 59 and 61,
  // which also reaches "/", the last character of the alphabet.
  EXPECT_EQ(sha2::base64("\xff\xfe\xfd"), "//79");
}

}  // namespace
