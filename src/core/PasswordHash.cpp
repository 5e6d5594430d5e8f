/*
 * Turns a password into one line of text for storage and checks typed passwords against such a
 * line. HashPassword draws a random salt, runs PBKDF2 and joins tag, count, salt and hash with
 * '$'. CheckPassword takes the line apart, repeats the run with the salt and count found there,
 * and compares the results. Both rest on one chain: PBKDF2 calls Hmac in a loop, and Hmac works on
 * copies of two prepared Sha256 states. A changed result anywhere in that chain would stop lines
 * stored earlier from matching.
 */
#include "core/PasswordHash.h"

#include <algorithm>
#include <cstring>

#include "platform/SecureRandom.h"

namespace {

// One value per round of Compress. SHA-256 fixes the values and their order, so a changed entry
// changes the digests.
constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must stay between 1 and 31: 0 would shift by 32, which is undefined for a 32-bit value.
constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr std::string_view kHashTag = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
// A stored count above this is refused rather than run: a damaged or planted
// value must not freeze the screen that checks it.
constexpr uint32_t kMaxIterations = 5000000;

// HMAC-SHA-256 with the key's padded blocks hashed once, so every further
// message costs two compressions of its own.
class Hmac {
public:
    explicit Hmac(std::string_view key) {
        std::array<uint8_t, 64> padded{};
        // A key above 64 bytes is replaced by its 32-byte digest. What the key does not fill stays
        // zero, so it always makes exactly one block.
        if (key.size() > padded.size()) {
            const Sha256Digest hashed = Sha256::Of(key);
            std::memcpy(padded.data(), hashed.data(), hashed.size());
        } else {
            std::memcpy(padded.data(), key.data(), key.size());
        }
        std::array<uint8_t, 64> pad;
        for (size_t i = 0; i < pad.size(); ++i)
            pad[i] = padded[i] ^ 0x36;
        // A full block is compressed at once and leaves blockUsed at 0, ready for the message.
        inner.Update(pad.data(), pad.size());
        for (size_t i = 0; i < pad.size(); ++i)
            pad[i] = padded[i] ^ 0x5c;
        outer.Update(pad.data(), pad.size());
    }
    // more, when given, is appended to the message.
    Sha256Digest Of(const void* message, size_t size, const void* more = nullptr, size_t moreSize = 0) const {
        // Final changes the object it runs on, so copies are used; inner and outer stay as the
        // constructor left them for the next call.
        Sha256 in = inner;
        in.Update(message, size);
        // Without a second part this passes null and size 0, and Update's loop then never touches
        // the pointer.
        in.Update(more, moreSize);
        const Sha256Digest innerDigest = in.Final();
        Sha256 out = outer;
        out.Update(innerDigest.data(), innerDigest.size());
        return out.Final();
    }

private:
    Sha256 inner;
    Sha256 outer;
};

std::string ToHex(const uint8_t* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // Capitals are refused; ToHex writes lower case.
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<std::string> FromHex(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "af" becomes 10 * 16 + 15 = 175, one byte.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// Salt and hash are raw bytes here, already decoded from hex.
struct StoredHash {
    uint32_t iterations;
    std::string salt;
    std::string hash;
};

std::optional<StoredHash> ParseHash(std::string_view stored) {
    std::array<std::string_view, 4> fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The first three fields end at a '$'. The last takes all that remains, so a further '$'
        // lands in it and FromHex refuses it.
        const size_t end = i + 1 < fields.size() ? stored.find('$') : stored.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        fields[i] = stored.substr(0, end);
        stored.remove_prefix(i + 1 < fields.size() ? end + 1 : end);
    }
    // At most seven digits keep the count within 9999999, so the sum below cannot overflow.
    // Refusing a leading '0' also rules out a count of zero.
    if (fields[0] != kHashTag || fields[1].empty() || fields[1].size() > 7 || fields[1][0] == '0')
        return std::nullopt;
    uint32_t iterations = 0;
    for (char c : fields[1]) {
        if (c < '0' || c > '9')
            return std::nullopt;
        iterations = iterations * 10 + static_cast<uint32_t>(c - '0');
    }
    std::optional<std::string> salt = FromHex(fields[2]);
    std::optional<std::string> hash = FromHex(fields[3]);
    if (iterations > kMaxIterations || !salt || !hash || hash->size() != Sha256Digest().size())
        return std::nullopt;
    return StoredHash{iterations, std::move(*salt), std::move(*hash)};
}

// Takes as long for every typed text of a given length, whatever matches.
bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // The differences are gathered over the whole length; stopping at the first one would let the
    // time taken show how many leading bytes match.
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

Sha256::Sha256() : state(kInitialState) {}

void Sha256::Update(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    totalBytes += size;
    while (size > 0) {
        // 100 bytes into an empty block: 64 are taken and compressed, and 36 wait for the next
        // call. On return blockUsed is always below 64, which Final counts on.
        const size_t take = std::min(size, block.size() - blockUsed);
        std::memcpy(block.data() + blockUsed, bytes, take);
        blockUsed += take;
        bytes += take;
        size -= take;
        if (blockUsed == block.size()) {
            Compress(block.data());
            blockUsed = 0;
        }
    }
}

Sha256Digest Sha256::Final() {
    // Taken before the padding, because Update adds the padding bytes to totalBytes too.
    const uint64_t bits = totalBytes * 8;
    const uint8_t one = 0x80;
    Update(&one, 1);
    const uint8_t zero = 0;
    // The block's last 8 bytes are kept for the length. After 3 message bytes, 0x80 makes 4 and 52
    // zeros follow. After 60 it makes 61, so 3 zeros complete that block and 56 more start
    // another.
    while (blockUsed != 56)
        Update(&zero, 1);
    std::array<uint8_t, 8> length;
    for (int i = 0; i < 8; ++i)
        length[static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    // Fills the block from 56 to 64, so Update compresses it and state holds the result.
    Update(length.data(), length.size());
    Sha256Digest digest;
    for (size_t i = 0; i < state.size(); ++i)
        for (size_t j = 0; j < 4; ++j)
            digest[i * 4 + j] = static_cast<uint8_t>(state[i] >> (24 - 8 * j));
    return digest;
}

Sha256Digest Sha256::Of(std::string_view data) {
    Sha256 sha;
    sha.Update(data.data(), data.size());
    return sha.Final();
}

void Sha256::Compress(const uint8_t* bytes) {
    std::array<uint32_t, 64> w;
    // The block is read big-endian whatever the machine's byte order. The other 48 words are mixed
    // from earlier ones, with sums that wrap at 32 bits.
    for (size_t i = 0; i < 16; ++i)
        w[i] = static_cast<uint32_t>(bytes[i * 4]) << 24 | static_cast<uint32_t>(bytes[i * 4 + 1]) << 16 |
               static_cast<uint32_t>(bytes[i * 4 + 2]) << 8 | bytes[i * 4 + 3];
    for (size_t i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (size_t i = 0; i < 64; ++i) {
        const uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + choose + kRound[i] + w[i];
        const uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + majority;
        // Shifted from the last variable upwards, so each takes its neighbour's old value; t1 and
        // t2 had to be worked out before this.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The result is added to the state from before this block, and the next block starts from the
    // sum.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
    return Hmac(key).Of(message.data(), message.size());
}

std::vector<uint8_t> Pbkdf2HmacSha256(std::string_view password, std::string_view salt, uint32_t iterations,
                                      size_t length) {
    const Hmac hmac(password);
    std::vector<uint8_t> key;
    key.reserve(length);
    // Each pass yields 32 bytes at the cost of all iterations. A length of 32 takes one pass; 40
    // takes two and uses 8 bytes of the second.
    for (uint32_t blockIndex = 1; key.size() < length; ++blockIndex) {
        const std::array<uint8_t, 4> counter = {static_cast<uint8_t>(blockIndex >> 24),
                                                static_cast<uint8_t>(blockIndex >> 16),
                                                static_cast<uint8_t>(blockIndex >> 8), static_cast<uint8_t>(blockIndex)};
        // The block number, big-endian and counted from 1, follows the salt, so each pass starts
        // from a different message.
        Sha256Digest u = hmac.Of(salt.data(), salt.size(), counter.data(), counter.size());
        Sha256Digest t = u;
        // Starts at 1 because u already holds the first iteration. Each result is the next
        // message, so the steps must run one after another.
        for (uint32_t i = 1; i < iterations; ++i) {
            u = hmac.Of(u.data(), u.size());
            for (size_t j = 0; j < t.size(); ++j)
                t[j] ^= u[j];
        }
        const size_t take = std::min(t.size(), length - key.size());
        key.insert(key.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return key;
}

std::optional<std::string> HashPassword(std::string_view password, uint32_t iterations) {
    std::array<uint8_t, kSaltBytes> salt;
    // Random bytes are asked for last, so a refused count draws none. The limits match ParseHash;
    // a count beyond them would give text that no longer counts as a hash.
    if (iterations == 0 || iterations > kMaxIterations || !platform::FillRandomBytes(salt.data(), salt.size()))
        return std::nullopt;
    const std::string_view saltText(reinterpret_cast<const char*>(salt.data()), salt.size());
    const std::vector<uint8_t> hash = Pbkdf2HmacSha256(password, saltText, iterations, Sha256Digest().size());
    return std::string(kHashTag) + '$' + std::to_string(iterations) + '$' + ToHex(salt.data(), salt.size()) + '$' +
           ToHex(hash.data(), hash.size());
}

bool IsPasswordHash(std::string_view stored) { return ParseHash(stored).has_value(); }

bool CheckPassword(std::string_view stored, std::string_view typed) {
    const std::optional<StoredHash> parsed = ParseHash(stored);
    // Text that fails any check in ParseHash is compared as typed, so a stricter check there would
    // also stop existing hashes from being treated as hashes.
    if (!parsed)
        return SameBytes(stored, typed);
    const std::vector<uint8_t> hash = Pbkdf2HmacSha256(typed, parsed->salt, parsed->iterations, parsed->hash.size());
    return SameBytes(parsed->hash, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
}
