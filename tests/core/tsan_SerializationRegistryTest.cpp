/*
 * Runs archive round trips on four threads while a fifth registers forty more classes. Each round
 * trip saves an Item through a unique_ptr and loads it back, which needs the registry that the
 * fifth thread is changing. Item itself is registered before any thread starts, so the workers can
 * rely on it.
 */
#include "core/Serialization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

class Item : public SerializablePolymorphic {
public:
    int32_t value = 0;
};
// Each N makes a distinct type, so each registration adds a new class.
template <int N>
class Late : public Item {};

void SaveItem(OutputArchive& a, const Item& i) { a(i.value); }
void LoadItem(InputArchive& a, Item& i) { a(i.value); }
template <int N>
void SaveLate(OutputArchive& a, const Late<N>& i) { a(i.value); }
template <int N>
void LoadLate(InputArchive& a, Late<N>& i) { a(i.value); }

// The fold registers from left to right: N = 0 to 39 gives ids 0x5000 to 0x5027.
template <int... N>
void RegisterLate(std::integer_sequence<int, N...>) {
    (RegisterSerializable<Late<N>>(0x5000 + N, SaveLate<N>, LoadLate<N>), ...);
}

// Saving and loading on several threads while another thread registers
// classes: the registry lock must keep the maps consistent (ThreadSanitizer
// reports any unguarded access).
TEST(SerializationRegistryThreads, LookupsRunWhileClassesRegister) {
    RegisterSerializable<Item>(0x4000, SaveItem, LoadItem);
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&failed, t] {
            for (int i = 0; i < 300; ++i) {
                std::vector<uint8_t> bytes;
                OutputArchive out(bytes);
                auto item = std::make_unique<Item>();
                // Unique per thread and step (t = 3, i = 299 gives 3299), so an object mixed up
                // between threads shows as a wrong value.
                item->value = t * 1000 + i;
                out(item);
                InputArchive in(bytes);
                std::unique_ptr<Item> back;
                in(back);
                if (!back || back->value != t * 1000 + i) {
                    failed = true;
                }
            }
        });
    }
    std::thread registering([] { RegisterLate(std::make_integer_sequence<int, 40>()); });
    registering.join();
    for (std::thread& w : workers) {
        w.join();
    }
    EXPECT_FALSE(failed);
    // The last id registered, so finding it shows that the registering thread got through its
    // list.
    EXPECT_TRUE(SerializationRegistry::LoadRegistry().FindLoad(0x5000 + 39));
}

}  // namespace
