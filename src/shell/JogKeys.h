#pragma once
// Keyboard jogging of the main view: while a jog key is held its axis moves;
// with control held the keys move the tool along the loaded program instead;
// escape and space reset the controller. GUI thread only.

#include <array>
#include <cstdint>

#include "shell/KeyInput.h"

// What the jog keys drive; the main view implements it on its presenter.
class JogTarget {
public:
    virtual ~JogTarget() = default;
    // direction 0 minus, 1 plus. False when the jog is refused (servo off).
    virtual bool StartJog(int axis, int direction, bool fast) = 0;
    virtual bool StopJog(int axis, int direction) = 0;
    virtual bool StartProgramJog(bool reverse) = 0;
    virtual bool StopProgramJog() = 0;
    virtual void Reset() = 0;
};

enum class JogMode : int32_t {
    None = 0,
    AxisJog = 1,     // one or more axes jog by key
    ProgramJog = 2,  // the tool moves along the program path
};

struct JogKey {
    uint8_t direction;  // 0 minus, 1 plus
    int32_t axis;       // 0 X .. 4 B; the C axis has no key
    AppKey key;
};

// The keys in the order they are searched.
inline constexpr JogKey kJogKeyTable[] = {
    {0, 0, AppKey::Left},     {1, 0, AppKey::Right},  {0, 1, AppKey::Down},
    {1, 1, AppKey::Up},       {0, 2, AppKey::PageDown}, {1, 2, AppKey::PageUp},
    {0, 3, AppKey::End},      {1, 3, AppKey::Home},   {0, 4, AppKey::Delete},
    {1, 4, AppKey::Insert},
};

inline constexpr int kJogAxisCount = 6;

class JogKeys {
public:
    explicit JogKeys(JogTarget& target) : target_(target) {}

    // Every press and every key repeat. modifier: control; fast: shift.
    void OnKeyPressed(AppKey key, bool modifier, bool fast);
    void OnKeyReleased(AppKey key, bool modifier, bool fast);

    // The window lost the keyboard (focus gone): every key jog and program
    // jog is stopped, as if each held key were released.
    void StopAll();

    JogMode Mode() const { return mode_; }
    // Direction of the key jog running on the axis, -1 when none.
    int Direction(int axis) const { return direction_[axis]; }

private:
    void ClearAxes();

    JogTarget& target_;
    JogMode mode_ = JogMode::None;
    std::array<int, kJogAxisCount> direction_{-1, -1, -1, -1, -1, -1};
    // Per axis, the direction of a held key whose start was not confirmed, -1
    // when none: the board may still have taken it.
    std::array<int, kJogAxisCount> unconfirmed_{-1, -1, -1, -1, -1, -1};
};
