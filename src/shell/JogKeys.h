#pragma once
// Keyboard jogging of the main view: while a jog key is held its axis moves;
// with control held the keys move the tool along the loaded program instead;
// escape and space reset the controller. GUI thread only.

#include <array>
#include <cstdint>
#include <optional>

#include "core/JogDirection.h"
#include "shell/KeyInput.h"

// What the jog keys drive; the main view implements it on its presenter.
class JogTarget {
public:
    virtual ~JogTarget() = default;
    // False when the jog is refused (servo off).
    virtual bool StartJog(int axis, JogDirection direction, bool fast) = 0;
    virtual bool StopJog(int axis, JogDirection direction) = 0;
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
    JogDirection direction;
    int32_t axis;  // 0 X .. 4 B; the C axis has no key
    AppKey key;
};

// The keys in the order they are searched.
inline constexpr JogKey kJogKeyTable[] = {
    {JogDirection::Minus, 0, AppKey::Left},     {JogDirection::Plus, 0, AppKey::Right},
    {JogDirection::Minus, 1, AppKey::Down},     {JogDirection::Plus, 1, AppKey::Up},
    {JogDirection::Minus, 2, AppKey::PageDown}, {JogDirection::Plus, 2, AppKey::PageUp},
    {JogDirection::Minus, 3, AppKey::End},      {JogDirection::Plus, 3, AppKey::Home},
    {JogDirection::Minus, 4, AppKey::Delete},   {JogDirection::Plus, 4, AppKey::Insert},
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
    // Direction of the key jog running on the axis, none when none runs.
    std::optional<JogDirection> Direction(int axis) const { return direction_[axis]; }

private:
    void ClearAxes();

    JogTarget& target_;
    JogMode mode_ = JogMode::None;
    std::array<std::optional<JogDirection>, kJogAxisCount> direction_{};
    // Per axis, the direction of a held key whose start was not confirmed,
    // none when none: the board may still have taken it.
    std::array<std::optional<JogDirection>, kJogAxisCount> unconfirmed_{};
};
