#pragma once
// The binary archive of the work file and the registry of the polymorphic
// classes stored in it.
//
// Byte format: no header, no padding, no markers; fields follow each other in
// the order a record writes them.
//   scalar         its bytes, little-endian, at its own width (bool: 1 byte)
//   Position       six floats x, y, z, a, b, c
//   std::string    uint32 length, then the bytes (no terminator)
//   std::vector    uint32 count, then each item
//   owning pointer uint64 type id of the object's class, then its record
// A type of our own becomes an item by declaring, next to the type,
//   void Save(OutputArchive&, const T&);  and  void Load(InputArchive&, T&);
//
// Failures are exceptions: std::out_of_range when the input ends before an
// item does (also when a count or length promises more than the bytes left,
// checked before anything is allocated), std::logic_error for a null pointer
// to save, std::runtime_error for a class or type id nobody registered.
//
// Thread rule: an archive is used by one thread at a time; the registries may
// be used from any thread (see SerializationRegistry).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

struct Position;
class OutputArchive;
class InputArchive;

// Base of every class stored through an owning pointer: the registry finds a
// stored object's class from its dynamic type.
class SerializablePolymorphic {
public:
    virtual ~SerializablePolymorphic() = default;
};

namespace archive_detail {

template <typename T>
inline constexpr bool kIsScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsUniquePtr : std::false_type {};
template <typename T>
struct IsUniquePtr<std::unique_ptr<T>> : std::true_type {};

// The fewest bytes one stored item of type T can take; a vector's count is
// checked against the bytes left with it before the vector grows.
template <typename T>
constexpr std::size_t MinStoredSize() {
    if constexpr (kIsScalar<T>) {
        return sizeof(T);
    } else if constexpr (std::is_same_v<T, Position>) {
        return 24;
    } else if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value) {
        return 4;
    } else if constexpr (IsUniquePtr<T>::value) {
        return 8;
    } else {
        return 1;
    }
}

// The unsigned integer of a scalar's width, holding its bits.
template <std::size_t N>
struct Bits;
template <>
struct Bits<1> {
    using type = uint8_t;
};
template <>
struct Bits<2> {
    using type = uint16_t;
};
template <>
struct Bits<4> {
    using type = uint32_t;
};
template <>
struct Bits<8> {
    using type = uint64_t;
};

}  // namespace archive_detail

// Writes items at the end of a caller's byte vector.
// Thread rule: one thread at a time; the vector belongs to the caller.
class OutputArchive {
public:
    // Takes the bytes written so far, in order; may throw to end the writing.
    using Sink = std::function<void(const uint8_t* data, std::size_t size)>;

    explicit OutputArchive(std::vector<uint8_t>& bytes) : bytes(bytes), offset(bytes.size()) {}
    // Hands the vector's bytes to sink whenever they reach pieceBytes, and
    // starts the vector again, so that a large record never lies whole in
    // memory; Flush hands over the rest. An exception of the sink leaves
    // the archive through the write that filled the piece.
    OutputArchive(std::vector<uint8_t>& bytes, Sink sink, std::size_t pieceBytes)
        : bytes(bytes), offset(bytes.size()), sink(std::move(sink)), pieceBytes(pieceBytes) {}

    // Hands what the vector holds to the sink (nothing without one).
    void Flush();

    // Writes the items in argument order. Called from outside a record, it
    // appends them to the vector and cuts the vector right after the last byte
    // written, also when a write throws. Record save functions call it too, to
    // write their fields where the archive stands.
    template <typename... T>
    void operator()(const T&... items) {
        if (depth > 0) {
            (WriteItem(items), ...);
            return;
        }
        offset = bytes.size();
        ++depth;
        try {
            (WriteItem(items), ...);
        } catch (...) {
            --depth;
            bytes.resize(offset);
            throw;
        }
        --depth;
        bytes.resize(offset);
    }

    // Writes n raw bytes where the archive stands; the vector grows to one and
    // a half times the size needed, so long documents are not reallocated for
    // every field. Called from outside a record (a file's magic before its
    // items) it appends and cuts the vector after them, like operator().
    void WriteBytes(const void* data, std::size_t n);

    std::size_t Offset() const { return offset; }

private:
    template <typename T>
    void WriteItem(const T& item);
    void WritePolymorphic(const SerializablePolymorphic* object);

    std::vector<uint8_t>& bytes;
    std::size_t offset;
    int depth = 0;  // > 0 while items are being written
    Sink sink;                   // empty: everything stays in the vector
    std::size_t pieceBytes = 0;  // what the vector holds before the sink takes it
};

// Reads items from a caller's bytes, which must outlive the archive, or from
// a source that gives them a piece at a time.
// Thread rule: one thread at a time.
class InputArchive {
public:
    // Fills out with the next size bytes of the input; throws when it cannot.
    using Source = std::function<void(uint8_t* out, std::size_t size)>;

    InputArchive(const uint8_t* data, std::size_t size) : data(data), size(size), windowEnd(size) {}
    explicit InputArchive(const std::vector<uint8_t>& bytes)
        : data(bytes.data()), size(bytes.size()), windowEnd(bytes.size()) {}
    // Input of size bytes, asked of source at most pieceBytes at a time, so
    // that a large input never lies whole in memory. The counts are checked
    // against size as they are against the bytes of a whole input.
    InputArchive(std::size_t size, Source source, std::size_t pieceBytes);

    // Reads the items in argument order into the caller's variables,
    // continuing where the last read ended. A failed load leaves the items
    // read before it in their variables; a scalar, length or count that does
    // not fit leaves the offset where it began.
    template <typename... T>
    void operator()(T&... items) {
        (ReadItem(items), ...);
    }

    // Copies the next n bytes; throws std::out_of_range (offset unchanged)
    // when fewer are left.
    void ReadBytes(void* out, std::size_t n);

    std::size_t Offset() const { return offset; }
    std::size_t Remaining() const { return size - offset; }

private:
    template <typename T>
    void ReadItem(T& item);
    std::unique_ptr<SerializablePolymorphic> ReadPolymorphic();
    // Throws std::out_of_range with the offset moved back to start.
    [[noreturn]] void ThrowTooShort(std::size_t start);

    // The bytes from offset on are not all in the window: takes the next piece.
    void Refill();

    const uint8_t* data;  // the window's bytes: those from windowStart to windowEnd
    std::size_t size;
    std::size_t offset = 0;
    std::size_t windowStart = 0;
    std::size_t windowEnd;
    Source source;  // empty: the whole input is the window
    std::vector<uint8_t> piece;
};

// Throws the std::runtime_error of an object whose class is not registered.
[[noreturn]] void ThrowUndeclaredType();
// Throws the std::out_of_range of input that ends before an item does; for
// records that check a count of their own against InputArchive::Remaining.
[[noreturn]] void ThrowInputTooShort();
// Throws the std::runtime_error "Unknown <what> <value> in the archive.".
[[noreturn]] void ThrowUnknownValue(const char* what, int32_t value);

// The classes that can be stored through an owning pointer. Two process-wide
// instances: the save registry (type name -> id, id -> save function) and the
// load registry (id -> load function). Classes register during static
// initialisation and the registries are only read afterwards.
//
// Lock: a reader-writer lock that favours writers guards both maps; every
// lookup holds it for reading, Add holds it for writing. No function is called
// while it is held.
class SerializationRegistry {
public:
    // Writes the object's record (its fields, not its id).
    using SaveFunction = std::function<void(OutputArchive&, const SerializablePolymorphic&)>;
    // Creates an object of the class and reads its record into it.
    using LoadFunction = std::function<std::unique_ptr<SerializablePolymorphic>(InputArchive&)>;

    static SerializationRegistry& SaveRegistry();
    static SerializationRegistry& LoadRegistry();

    // Registers a class under its fixed id and run-time type name
    // (typeid(T).name()). An id or name registered before keeps its first entry.
    static void Add(SerializationRegistry& registry, uint64_t typeId, const std::string& typeName,
                    SaveFunction function);
    static void Add(SerializationRegistry& registry, uint64_t typeId, const std::string& typeName,
                    LoadFunction function);

    // The id and save function of a dynamic type; false when either is missing.
    bool FindSave(const std::string& typeName, uint64_t& typeId, SaveFunction& function);
    // The load function of an id; empty when it is missing.
    LoadFunction FindLoad(uint64_t typeId);

    SerializationRegistry();
    ~SerializationRegistry();
    SerializationRegistry(const SerializationRegistry&) = delete;
    SerializationRegistry& operator=(const SerializationRegistry&) = delete;

private:
    struct State;
    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();
    std::unique_ptr<State> state;
};

// Registers class T in both registries: save writes T's record, load reads it
// into a default-constructed T.
template <typename T>
void RegisterSerializable(uint64_t typeId, void (*save)(OutputArchive&, const T&),
                          void (*load)(InputArchive&, T&)) {
    static_assert(std::is_base_of_v<SerializablePolymorphic, T>);
    const std::string name = typeid(T).name();
    SerializationRegistry::Add(
        SerializationRegistry::SaveRegistry(), typeId, name,
        SerializationRegistry::SaveFunction(
            [save](OutputArchive& archive, const SerializablePolymorphic& object) {
                save(archive, static_cast<const T&>(object));
            }));
    SerializationRegistry::Add(
        SerializationRegistry::LoadRegistry(), typeId, name,
        SerializationRegistry::LoadFunction([load](InputArchive& archive) {
            auto object = std::make_unique<T>();
            load(archive, *object);
            return std::unique_ptr<SerializablePolymorphic>(std::move(object));
        }));
}

// Registers class T with one field list read by both directions, so that a
// record's save and load cannot drift apart: Fields{}(archive, object) is
// called with an OutputArchive and a const T, or with an InputArchive and a
// default-constructed T (Fields is a lambda without captures). After a load,
// Check{}(object) may refuse the record by throwing.
struct NoRecordCheck {
    template <typename T>
    void operator()(const T&) const {}
};
template <typename T, typename Fields, typename Check = NoRecordCheck>
void RegisterRecord(uint64_t typeId, Fields, Check = {}) {
    RegisterSerializable<T>(
        typeId, [](OutputArchive& archive, const T& object) { Fields{}(archive, object); },
        [](InputArchive& archive, T& object) {
            Fields{}(archive, object);
            Check{}(object);
        });
}

// A field of enumeration type E stored as an int32. Saving writes it as it
// is; loading accepts only first to last and otherwise throws the
// std::runtime_error "Unknown <what> <value> in the archive."
template <typename E>
void EnumField(OutputArchive& archive, const E& value, E, E, const char*) {
    archive(static_cast<int32_t>(value));
}
template <typename E>
void EnumField(InputArchive& archive, E& value, E first, E last, const char* what) {
    int32_t stored = 0;
    archive(stored);
    if (stored < static_cast<int32_t>(first) || stored > static_cast<int32_t>(last)) {
        ThrowUnknownValue(what, stored);
    }
    value = static_cast<E>(stored);
}

// Both archives' handling of a Position (six floats x, y, z, a, b, c).
void Save(OutputArchive& archive, const Position& p);
void Load(InputArchive& archive, Position& p);

template <typename T>
void OutputArchive::WriteItem(const T& item) {
    using namespace archive_detail;
    if constexpr (kIsScalar<T>) {
        using U = typename Bits<sizeof(T)>::type;
        U v;
        std::memcpy(&v, &item, sizeof(T));
        uint8_t le[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            le[i] = static_cast<uint8_t>(v >> (8 * i));
        }
        WriteBytes(le, sizeof(T));
    } else if constexpr (std::is_same_v<T, std::string>) {
        WriteItem(static_cast<uint32_t>(item.size()));
        if (!item.empty()) {
            WriteBytes(item.data(), item.size());
        }
    } else if constexpr (IsVector<T>::value) {
        WriteItem(static_cast<uint32_t>(item.size()));
        for (const auto& element : item) {
            WriteItem(element);
        }
    } else if constexpr (IsUniquePtr<T>::value) {
        static_assert(std::is_base_of_v<SerializablePolymorphic, typename T::element_type>,
                      "only polymorphic classes are stored through pointers");
        WritePolymorphic(item.get());
    } else {
        ++depth;  // a record's own save function writes where the archive stands
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth};
        Save(*this, item);
    }
}

template <typename T>
void InputArchive::ReadItem(T& item) {
    using namespace archive_detail;
    if constexpr (kIsScalar<T>) {
        uint8_t le[sizeof(T)];
        ReadBytes(le, sizeof(T));
        using U = typename Bits<sizeof(T)>::type;
        U v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            v = static_cast<U>(v | static_cast<U>(static_cast<U>(le[i]) << (8 * i)));
        }
        if constexpr (std::is_same_v<T, bool>) {
            item = v != 0;  // any other byte than 0 and 1 would be an invalid bool
        } else {
            std::memcpy(&item, &v, sizeof(T));
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        const std::size_t start = offset;
        uint32_t length = 0;
        ReadItem(length);
        if (length > Remaining()) {
            ThrowTooShort(start);
        }
        item.resize(length);
        ReadBytes(item.data(), length);
    } else if constexpr (IsVector<T>::value) {
        using Element = typename T::value_type;
        const std::size_t start = offset;
        uint32_t count = 0;
        ReadItem(count);
        // Checked before the vector grows: a hostile count must not allocate.
        if (static_cast<uint64_t>(count) * MinStoredSize<Element>() > Remaining()) {
            ThrowTooShort(start);
        }
        // Filled element by element, so a failure leaves only whole items.
        item.clear();
        item.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Element element{};
            ReadItem(element);
            item.push_back(std::move(element));
        }
    } else if constexpr (IsUniquePtr<T>::value) {
        using Element = typename T::element_type;
        static_assert(std::is_base_of_v<SerializablePolymorphic, Element>,
                      "only polymorphic classes are stored through pointers");
        std::unique_ptr<SerializablePolymorphic> object = ReadPolymorphic();
        if constexpr (std::is_same_v<Element, SerializablePolymorphic>) {
            item = std::move(object);
        } else {
            // A registered class of another family is not what the caller
            // holds: the stored id is not one declared for this pointer.
            auto* typed = dynamic_cast<Element*>(object.get());
            if (typed == nullptr) {
                ThrowUndeclaredType();
            }
            object.release();
            item.reset(typed);
        }
    } else {
        Load(*this, item);
    }
}
