#pragma once
// Passwords kept as salted, slow hashes instead of as typed text.
//
// A stored hash reads "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>":
// PBKDF2 with HMAC-SHA-256, a random salt of its own for every password, and
// the iteration count written in, so a later, higher count still checks the
// values stored before it. Stored text in any other form is a password from
// before hashing, kept as typed; it is compared as it stands.
// Pure functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256, fed in pieces; Final may be called once.
class Sha256 {
public:
    Sha256();
    void Update(const void* data, size_t size);
    Sha256Digest Final();

    static Sha256Digest Of(std::string_view data);

private:
    void Compress(const uint8_t* block);

    std::array<uint32_t, 8> state;
    std::array<uint8_t, 64> block{};
    size_t blockUsed = 0;
    uint64_t totalBytes = 0;
};

Sha256Digest HmacSha256(std::string_view key, std::string_view message);

// PBKDF2 with HMAC-SHA-256; iterations must be at least 1.
std::vector<uint8_t> Pbkdf2HmacSha256(std::string_view password, std::string_view salt, uint32_t iterations,
                                      size_t length);

// Iterations written into new hashes.
constexpr uint32_t kPasswordHashIterations = 100000;

// The stored form of password with a fresh random salt; none when the system
// gave no random bytes (the caller must then keep what it had).
std::optional<std::string> HashPassword(std::string_view password, uint32_t iterations = kPasswordHashIterations);

// True when stored is in the hash form above (and can be checked as a hash).
bool IsPasswordHash(std::string_view stored);

// True when typed is the password stored: by its hash, or, for text stored
// before hashing, by the same length and the same bytes.
bool CheckPassword(std::string_view stored, std::string_view typed);
