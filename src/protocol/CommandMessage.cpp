/*
 * Lays positions and vectors out as consecutive four-byte floats in a command's payload; offsets
 * are not checked here, so the caller must keep the whole value inside the payload.
 */
#include "protocol/CommandMessage.h"

void CommandMessage::PutPosition(size_t offset, const Position& p) {
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        PutF32(offset + 4 * static_cast<size_t>(axis), p[axis]);
    }
}

void CommandMessage::PutVector3(size_t offset, const Vector3& v) {
    PutF32(offset, v.x);
    PutF32(offset + 4, v.y);
    PutF32(offset + 8, v.z);
}

Position CommandMessage::GetPosition(size_t offset) const {
    Position p;
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        p[axis] = GetF32(offset + 4 * static_cast<size_t>(axis));
    }
    return p;
}
