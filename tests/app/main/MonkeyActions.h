#pragma once
// What the monkey does to the program, one action a line of text, and the
// seeded planner that picks them. The text is the run's log and, kept in
// tests/data/app/monkey/, a replayable regression case:
//   click X Y | doubleclick X Y | rightclick X Y | drag X Y X2 Y2
//   wheel X Y CLICKS (negative: down) | key NAME (xdotool key names)
//   type TEXT (the rest of the line) | resize WIDTH HEIGHT | close | pause MS
//   setting ID VALUE (a parameter of the settings database, for the next start)
// Points are window coordinates.

#include <cstdint>
#include <optional>
#include <random>
#include <string>

struct MonkeyAction {
    enum class Kind { Click, DoubleClick, RightClick, Drag, Wheel, Key, Type, Resize, Close, Pause, Setting };
    Kind kind = Kind::Pause;
    int x = 0, y = 0;    // the point; a resize's width and height; a pause's milliseconds, a setting's id in x
    int x2 = 0, y2 = 0;  // a drag's end; a wheel's clicks in x2
    std::string text;    // a key's name, typed text, a setting's value
};

std::string FormatAction(const MonkeyAction& action);
// None for a line that is no action (empty, a comment starting with '#', or malformed).
std::optional<MonkeyAction> ParseAction(const std::string& line);

// Picks actions at random, biased towards where the widgets are for the
// window size given: the panels of the main screen, its command row,
// toolbar and menu, and the middle where the dialogs open. The same seed
// and the same sizes give the same actions.
class MonkeyPlanner {
public:
    static constexpr int kMinWidth = 1024, kMinHeight = 600;
    static constexpr int kMaxWidth = 1920, kMaxHeight = 1080;

    explicit MonkeyPlanner(uint64_t seed) : random(seed) {}
    MonkeyAction Next(int width, int height);

private:
    int Uniform(int low, int high);  // low..high, both included
    bool Chance(double p);
    // A point biased towards the widgets.
    void PickPoint(int width, int height, int& x, int& y);
    std::string PickText();

    std::mt19937_64 random;
    // Set after a click on the menu button: the next click goes to its items.
    bool menuOpen = false;
};
