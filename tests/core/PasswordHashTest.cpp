#include "core/PasswordHash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const uint8_t* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}
std::string Hex(const Sha256Digest& digest) { return Hex(digest.data(), digest.size()); }

TEST(PasswordHashTest, Sha256MatchesTheStandardVectorsAndPadsAtEveryBlockEdge) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Lengths around the 56 bytes where the length field no longer fits.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(Hex(Sha256::Of(c.message)), c.digest);
    }
    // One million 'a', fed in pieces that straddle the blocks.
    const std::string piece(997, 'a');
    Sha256 sha;
    size_t fed = 0;
    for (; fed + piece.size() <= 1000000; fed += piece.size())
        sha.Update(piece.data(), piece.size());
    sha.Update(piece.data(), 1000000 - fed);
    EXPECT_EQ(Hex(sha.Final()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(PasswordHashTest, HmacAndPbkdf2MatchTheStandardVectors) {
    struct HmacCase {
        std::string key, message;
        const char* mac;
    };
    const HmacCase macs[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than a block is hashed first.
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const HmacCase& c : macs) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Hex(HmacSha256(c.key, c.message)), c.mac);
    }

    // Two output blocks each, so the block counter is exercised too.
    std::vector<uint8_t> key = Pbkdf2HmacSha256("passwd", "salt", 1, 64);
    EXPECT_EQ(Hex(key.data(), key.size()),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    key = Pbkdf2HmacSha256("Password", "NaCl", 80000, 64);
    EXPECT_EQ(Hex(key.data(), key.size()),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(PasswordHashTest, AHashedPasswordChecksOnlyTheExactText) {
    // Not a word of hex digits: the salt and key could spell one by chance.
    const std::optional<std::string> stored = HashPassword("torch");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(IsPasswordHash(*stored));
    EXPECT_EQ(stored->rfind("pbkdf2-sha256$100000$", 0), 0u) << *stored;
    EXPECT_EQ(stored->find("torch"), std::string::npos);
    EXPECT_TRUE(CheckPassword(*stored, "torch"));
    EXPECT_FALSE(CheckPassword(*stored, "torcH"));
    // A fresh salt every time: the same password never stores the same text.
    EXPECT_NE(HashPassword("abc", 3), HashPassword("abc", 3));

    // The count is read from the stored text, not assumed (a cheap one keeps
    // the table quick).
    const std::optional<std::string> cheap = HashPassword("abc", 3);
    ASSERT_TRUE(cheap);
    EXPECT_EQ(cheap->rfind("pbkdf2-sha256$3$", 0), 0u);
    EXPECT_TRUE(CheckPassword(*cheap, "abc"));
    for (const char* typed : {"", "ab", "abcd", "ABC", "abc ", " abc", "abd"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(CheckPassword(*cheap, typed));
    }
}

TEST(PasswordHashTest, TextNotInTheHashFormIsAPasswordKeptAsTyped) {
    const std::string hash(64, '0');
    const std::string salt(32, '1');
    for (const std::string& stored : {
             std::string("abc"),
             std::string("pbkdf2-sha256"),
             "pbkdf2-sha1$1000$" + salt + "$" + hash,         // another function
             "pbkdf2-sha256$0$" + salt + "$" + hash,          // no iterations
             "pbkdf2-sha256$0100$" + salt + "$" + hash,       // not as we write numbers
             "pbkdf2-sha256$99999999$" + salt + "$" + hash,   // would hang the check
             "pbkdf2-sha256$1000$" + salt + "$" + hash + "0", // odd hex
             "pbkdf2-sha256$1000$" + salt + "$" + hash + "00", // not a SHA-256 length
             "pbkdf2-sha256$1000$xy$" + hash,
             "pbkdf2-sha256$1000$$" + hash,
             "pbkdf2-sha256$1000$" + salt + "$" + hash + "$",
         }) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(IsPasswordHash(stored));
        EXPECT_TRUE(CheckPassword(stored, stored));
        EXPECT_FALSE(CheckPassword(stored, stored.substr(1)));
    }
    for (const char* typed : {"ab", "abcd", "ABC", "abc\n"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(CheckPassword("abc", typed));
    }
    EXPECT_TRUE(IsPasswordHash("pbkdf2-sha256$1000$" + salt + "$" + hash));
}

}  // namespace
