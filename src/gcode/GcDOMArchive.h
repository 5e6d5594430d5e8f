#pragma once
// The binary archive records of the document nodes (the work file keeps the
// loaded program's document in this form). Each class is stored as its fixed
// 64-bit type id and its record; the ids never change, since stored work files
// carry them.

#include <cstdint>

#include "core/Serialization.h"

class GcDOM;

namespace GcDOMTypeId {
inline constexpr uint64_t Node = 0x9c67d5399135fd92ull;
inline constexpr uint64_t Movement = 0x1ec303b0c07631f1ull;
inline constexpr uint64_t LinearMove = 0xf7b6ea6b5c8ff3adull;
inline constexpr uint64_t RapidMove = 0x16835a573200562dull;
inline constexpr uint64_t LinearProbe = 0x4cbfcb84acfc9f6dull;
inline constexpr uint64_t ArcMove = 0x0a333982c47e84a6ull;
inline constexpr uint64_t Spindle = 0xec16d1998ec6b650ull;
inline constexpr uint64_t Delay = 0x7ba79c10ab40a7eeull;
inline constexpr uint64_t MCode = 0xa052fe95a80d27b4ull;
inline constexpr uint64_t Comment = 0xccae15d0355daf71ull;
inline constexpr uint64_t SpindleSpeed = 0x7c92bc52ae305fd3ull;
inline constexpr uint64_t FeedRate = 0xd72ce1c0af10e003ull;
}  // namespace GcDOMTypeId

// Registers the save and load functions of the twelve node classes. Runs
// during static initialisation; calling it again changes nothing.
void RegisterGcDOMTypes();

// The document's one field, its node list: count, then each node as a
// polymorphic object. Loading replaces the document's nodes by the list read;
// a record that is not one of the ten concrete node classes with its own node
// type fails the load, and the document keeps what it held.
void Save(OutputArchive& archive, const GcDOM& document);
void Load(InputArchive& archive, GcDOM& document);
