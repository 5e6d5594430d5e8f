/*
 * Writes and reads archive bytes, and finds the function that saves or loads an object held by a
 * base pointer. Output gathers in a buffer and, given a sink, leaves in pieces; input is read
 * through a window that a source refills. For a polymorphic object the save registry turns the
 * type name into an id and a function, the id is written before the object's data, and on reading
 * it selects the load function. Types must therefore be registered before such objects are saved
 * or loaded.
 */
#include "core/Serialization.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "core/Geometry.h"

namespace {

constexpr const char* kTooShort = "Input vector was not large enough to contain the requested item";
constexpr const char* kNullPointer = "Attempt to serialize null pointer.";
constexpr const char* kUndeclared = "Undeclared polymorphic serialization type error.";

}  // namespace

void ThrowUndeclaredType() { throw std::runtime_error(kUndeclared); }

void ThrowInputTooShort() { throw std::out_of_range(kTooShort); }

void ThrowUnknownValue(const char* what, int32_t value) {
    throw std::runtime_error("Unknown " + std::string(what) + " " + std::to_string(value) + " in the archive.");
}

void OutputArchive::WriteBytes(const void* source, std::size_t n) {
    // A write at depth 0 starts at the end of bytes, calls itself once at depth 1, and has Cut
    // trim the spare room, even when the inner call throws.
    if (depth == 0) {
        // Left grown, the spare bytes would sit between these bytes and the next item.
        ++depth;
        struct Cut {
            OutputArchive& a;
            ~Cut() {
                --a.depth;
                a.bytes.resize(a.offset);
            }
        } cut{*this};
        offset = bytes.size();
        WriteBytes(source, n);
        return;
    }
    if (bytes.size() < offset + n) {
        // Half as much again is allocated, so many small writes need few resizes: 20 bytes at
        // offset 100 give 180. Until the cut, offset marks the end of the data, not bytes.size().
        bytes.resize((offset + n) * 3 / 2);
    }
    if (n > 0) {
        std::memcpy(bytes.data() + offset, source, n);
    }
    offset += n;
    if (sink && offset >= pieceBytes) {
        const std::size_t full = offset;
        // Reset before the call, so a sink that throws is not handed these bytes again. The buffer
        // keeps its size and is refilled from the start.
        offset = 0;
        sink(bytes.data(), full);
    }
}

void OutputArchive::Flush() {
    // Sends the whole of bytes, not just the part up to offset, so call it only after the spare
    // room has been cut.
    if (sink && !bytes.empty()) {
        sink(bytes.data(), bytes.size());
    }
    bytes.clear();
    offset = 0;
}

void OutputArchive::WritePolymorphic(const SerializablePolymorphic* object) {
    if (object == nullptr) {
        throw std::logic_error(kNullPointer);
    }
    uint64_t id = 0;
    SerializationRegistry::SaveFunction save;
    // Looked up before anything is written, so an unknown type adds nothing to the archive.
    if (!SerializationRegistry::SaveRegistry().FindSave(typeid(*object).name(), id, save)) {
        ThrowUndeclaredType();
    }
    // A WriteBytes call made below then takes the nested path; Leave lowers depth again even if
    // save throws.
    ++depth;
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{depth};
    WriteItem(id);
    save(*this, *object);
}

// size is the length of the whole input. The window starts empty, so the first read calls Refill.
// A piece of at least 1 byte keeps ReadBytes from looping without progress.
InputArchive::InputArchive(std::size_t size, Source source, std::size_t pieceBytes)
    : data(nullptr), size(size), windowEnd(0), source(std::move(source)), piece(std::max<std::size_t>(pieceBytes, 1)) {
    data = piece.data();
}

void InputArchive::ReadBytes(void* out, std::size_t n) {
    // Checked before any copying, so a short input leaves offset and out unchanged. Written as a
    // subtraction because offset + n could overflow.
    if (n > size - offset) {
        throw std::out_of_range(kTooShort);
    }
    auto* to = static_cast<uint8_t*>(out);
    while (n > 0) {
        if (offset == windowEnd) {
            Refill();
        }
        // With pieces of 4 bytes, reading 10 from the start copies 4, 4 and 2. offset counts from
        // the start of the input, hence the subtraction of windowStart.
        const std::size_t take = std::min(n, windowEnd - offset);
        std::memcpy(to, data + (offset - windowStart), take);
        to += take;
        offset += take;
        n -= take;
    }
}

void InputArchive::Refill() {
    if (!source) {
        ThrowInputTooShort();  // not reached: the count was checked against size
    }
    const std::size_t take = std::min(piece.size(), size - windowEnd);
    // source must deliver all of take, as no count is checked. The bounds move only after it
    // returns.
    source(piece.data(), take);
    windowStart = windowEnd;
    windowEnd += take;
}

void InputArchive::ThrowTooShort(std::size_t start) {
    offset = start;
    ThrowInputTooShort();
}

std::unique_ptr<SerializablePolymorphic> InputArchive::ReadPolymorphic() {
    uint64_t id = 0;
    ReadItem(id);
    SerializationRegistry::LoadFunction load = SerializationRegistry::LoadRegistry().FindLoad(id);
    if (!load) {
        ThrowUndeclaredType();
    }
    return load(*this);
}

// Load must list the fields in this same order, or values land in the wrong ones.
void Save(OutputArchive& archive, const Position& p) { archive(p.x, p.y, p.z, p.a, p.b, p.c); }

void Load(InputArchive& archive, Position& p) { archive(p.x, p.y, p.z, p.a, p.b, p.c); }

struct SerializationRegistry::State {
    // Guards the reader count and the writer flag (not the maps themselves,
    // which the reader-writer protocol below guards).
    std::mutex mutex;
    // New readers and writers wait here while a writer is active or waiting.
    std::condition_variable entry;
    // A writer waits here for the readers inside to leave.
    std::condition_variable readersGone;
    uint32_t readers = 0;
    // Set while a writer is still waiting for readers to leave, not only while it writes.
    bool writer = false;

    std::unordered_map<uint64_t, SaveFunction> saveFunctions;
    std::unordered_map<uint64_t, LoadFunction> loadFunctions;
    std::unordered_map<std::string, uint64_t> ids;
};

SerializationRegistry::SerializationRegistry() : state(std::make_unique<State>()) {}
// Defined after State because destroying the unique_ptr needs the complete type.
SerializationRegistry::~SerializationRegistry() = default;

SerializationRegistry& SerializationRegistry::SaveRegistry() {
    // Never destroyed: objects may be saved from exit handlers.
    static SerializationRegistry* registry = new SerializationRegistry();
    return *registry;
}

SerializationRegistry& SerializationRegistry::LoadRegistry() {
    static SerializationRegistry* registry = new SerializationRegistry();
    return *registry;
}

void SerializationRegistry::BeginRead() {
    std::unique_lock lock(state->mutex);
    // A waiting writer holds new readers back, so they cannot starve it. A thread must not begin a
    // second read inside its first: a writer arriving between them would block both.
    state->entry.wait(lock, [this] {
        return !state->writer && state->readers < std::numeric_limits<uint32_t>::max();
    });
    ++state->readers;
}

void SerializationRegistry::EndRead() {
    bool wakeWriter = false;
    bool wakeAll = false;
    {
        std::lock_guard lock(state->mutex);
        // Readers held back by a full count are woken when it drops; if a writer is waiting,
        // EndWrite wakes them instead.
        const bool wasFull = state->readers == std::numeric_limits<uint32_t>::max();
        --state->readers;
        wakeWriter = state->writer && state->readers == 0;
        wakeAll = !state->writer && wasFull;
    }
    if (wakeWriter) {
        state->readersGone.notify_one();
    }
    if (wakeAll) {
        state->entry.notify_all();
    }
}

void SerializationRegistry::BeginWrite() {
    std::unique_lock lock(state->mutex);
    state->entry.wait(lock, [this] { return !state->writer; });
    // Claimed before the second wait, so no new readers enter while those inside leave.
    state->writer = true;
    state->readersGone.wait(lock, [this] { return state->readers == 0; });
}

void SerializationRegistry::EndWrite() {
    {
        std::lock_guard lock(state->mutex);
        state->writer = false;
    }
    state->entry.notify_all();
}

void SerializationRegistry::Add(SerializationRegistry& registry, uint64_t typeId,
                                const std::string& typeName, SaveFunction function) {
    registry.BeginWrite();
    try {
        // emplace keeps an existing entry, so the first function added for an id stays.
        registry.state->saveFunctions.emplace(typeId, std::move(function));
        registry.state->ids.emplace(typeName, typeId);
    } catch (...) {
        // Without this, writer would stay set and later lookups would wait for ever.
        registry.EndWrite();
        throw;
    }
    registry.EndWrite();
}

void SerializationRegistry::Add(SerializationRegistry& registry, uint64_t typeId,
                                const std::string& typeName, LoadFunction function) {
    registry.BeginWrite();
    try {
        registry.state->loadFunctions.emplace(typeId, std::move(function));
        registry.state->ids.emplace(typeName, typeId);
    } catch (...) {
        registry.EndWrite();
        throw;
    }
    registry.EndWrite();
}

bool SerializationRegistry::FindSave(const std::string& typeName, uint64_t& typeId,
                                     SaveFunction& function) {
    BeginRead();
    bool found = false;
    try {
        if (auto name = state->ids.find(typeName); name != state->ids.end()) {
            if (auto save = state->saveFunctions.find(name->second); save != state->saveFunctions.end()) {
                typeId = name->second;
                // A copy lets the caller run it after EndRead, so a save function can look up
                // further types itself.
                function = save->second;  // copying may throw std::bad_alloc
                found = true;
            }
        }
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
    return found;
}

// An unknown id gives an empty function, which the caller must test before calling it.
SerializationRegistry::LoadFunction SerializationRegistry::FindLoad(uint64_t typeId) {
    BeginRead();
    LoadFunction function;
    try {
        if (auto load = state->loadFunctions.find(typeId); load != state->loadFunctions.end()) {
            function = load->second;
        }
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
    return function;
}
