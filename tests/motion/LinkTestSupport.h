#pragma once
// Shared pieces of the command-layer tests: short time-outs with recorded
// pauses, a link connected to the simulated board, and a builder of expected
// little-endian payloads.

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "motion/ZuInterface.h"
#include "support/BoardSimulatorFixture.h"

// Pauses are recorded, not slept. The receive time-out is long enough that a
// slow, loaded machine never turns an answer into a lost one (which would add
// attempts and pauses); a silent board costs 5 x receiveTimeoutMs.
struct PauseRecorder {
    std::mutex lock;
    std::vector<int> pauses;

    InterfaceTimings Timings(int receiveTimeoutMs = 400) {
        InterfaceTimings t;
        t.link.receiveTimeoutMs = receiveTimeoutMs;
        // A send run ends on its clock; a loaded machine must not end it
        // early in tests that count what one run sends.
        t.sendRunMs = 60000;
        t.link.pause = [this](int ms) {
            std::lock_guard<std::mutex> guard(lock);
            pauses.push_back(ms);
        };
        return t;
    }
    std::vector<int> Take() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<int> taken;
        taken.swap(pauses);
        return taken;
    }
};

// A link connected to the simulated board for each test, its pauses recorded.
class ConnectedLinkTest : public BoardSimulatorTest {
protected:
    void SetUp() override {
        BoardSimulatorTest::SetUp();
        link = std::make_unique<ZuInterface>(recorder.Timings());
        ASSERT_TRUE(link->Connect(host));
    }
    void TearDown() override {
        link.reset();
        BoardSimulatorTest::TearDown();
    }

    PauseRecorder recorder;
    std::unique_ptr<ZuInterface> link;
};

// Expected payload bytes, written field by field.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& U8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    Bytes& U32(uint32_t x) {
        for (int i = 0; i < 4; ++i) {
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        }
        return *this;
    }
    Bytes& I32(int32_t x) { return U32(static_cast<uint32_t>(x)); }
    Bytes& F32(float x) {
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        return U32(bits);
    }
    Bytes& F32s(std::initializer_list<float> xs) {
        for (float x : xs) {
            F32(x);
        }
        return *this;
    }
    Bytes& Raw(const std::vector<uint8_t>& bytes) {
        v.insert(v.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& Zeros(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            v.push_back(0);
        }
        return *this;
    }
};
