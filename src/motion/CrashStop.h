#pragma once
// The board's stop for a crash: what the crash handler sends the board before
// it writes its dump (CrashDatagrams), built here because only the link knows
// the board's address, its command words and the numbers it expects next.
//
// Three rounds, each of a Stop (the queue dropped, the motion ended), the
// torch off at once and every output off at once, as the emergency leaves
// them; each datagram under packet and command numbers of its own, so that
// the board carries out every round (one it took for a resend it would answer
// from memory without carrying it out).

#include <cstdint>

#include "core/CrashHandler.h"
#include "platform/UdpSocket.h"

// The datagrams for the board at `board`, numbered on from firstPacket and
// firstCommand.
CrashDatagrams CrashStopDatagrams(const platform::UdpAddress& board, uint32_t firstPacket, uint32_t firstCommand);
