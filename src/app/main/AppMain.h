#pragma once
// The life of the program after its entry: the presenter and the main view,
// the main window with its OpenGL context, the GUI library and the keypad,
// the frame loop until the operator has confirmed leaving, and the shut-down.
// Every exception that escapes is written to the application log and ends the
// program through FatalError with a message for the operator.
//
// Thread rule: the main thread, which is the GUI thread; every window input
// handler runs inside the loop's event poll on it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/CommandLine.h"

struct GLFWwindow;

// Window set-up run once on the new main window (its icon).
using WindowSetup = std::function<void(GLFWwindow*)>;

// Runs the program; returns 0 when the operator left it, kStartupRefusedExit
// when the start was refused (the operator was shown why in the window, or on
// standard error when no window could open; no crash dump). A request to stop
// (SIGTERM, SIGINT, SIGHUP) ends every window it shows. Does not return on a
// fatal error. boardHost, when given, is the board talked to in this run in
// place of the database's DeviceName (which is left as stored).
int32_t AppMain(WindowMode mode, const WindowSetup& setupWindow,
                const std::optional<std::string>& boardHost = std::nullopt);

// Refuses the start before the program's objects exist: the message goes to
// standard error and, when a display is there, to a window that stays until
// the operator acknowledges it or a request to stop comes. Returns
// kStartupRefusedExit.
int32_t RefuseStart(WindowMode mode, const std::string& message);

// Reads the OpenGL version of the current context, logs it and throws the
// text to show (std::string) when there is none or it is below 3.0.
void CheckOpenGlVersion();

// Frames are drawn on every fourth turn of the loop, the first turn included;
// input is polled on every turn.
constexpr bool IsFrameTurn(int32_t turn) { return (turn & 3) == 0; }
