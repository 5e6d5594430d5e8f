#pragma once
// The configuration dialog: a copy of the machine configuration edited on two
// tabs (everyday settings with the plasma source and torch; the advanced pages
// behind the configuration password) and written back only by OK. The copy is
// taken when the dialog is opened, so Cancel leaves the machine as it was.
//
// The configuration password is changed on the page "others": that field
// starts empty at every opening and, on OK only, stores exactly what was typed
// (typing nothing keeps the password; clearing what was typed keeps it too).
// The password is stored as a salted hash: the field shows a fixed
// placeholder while one is set, never a sign per character.
// The chart import of the first tab works on the database at once.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "params/MachineConfig.h"

class Gui;
class RirovoCutParamDialog;
namespace ZuRirovoContract {
class Presenter;
}
namespace ZuMainContract {
class Presenter;
}

class ConfigDialog {
public:
    static const char* Title();
    // Shown greyed in the empty password field while a password is set.
    static constexpr const char* kPasswordPlaceholder = "********";

    // At program start: locked when a configuration password is stored.
    void InitLock(ZuMainContract::Presenter& presenter);
    // Takes the copy, forgets a new password typed before, opens the popup.
    void Open(ZuMainContract::Presenter& presenter);
    // cutParams, when given, is reloaded after a chart import.
    void Show(Gui& gui, ZuRirovoContract::Presenter& presenter, RirovoCutParamDialog* cutParams);

    // The two tabs and the advanced tab's lock or pages, drawn into the
    // current window.
    void ShowParametersTab(Gui& gui, ZuRirovoContract::Presenter& presenter, RirovoCutParamDialog* cutParams);
    void ShowMachineConfig(ZuMainContract::Presenter& presenter, float width, float height);
    // Unlocks when the typed text is the stored password, byte for byte.
    bool TryUnlock(ZuMainContract::Presenter& presenter);
    void PickSource(ZuRirovoContract::Presenter& presenter, int32_t sourceId);

    // OK: the copy is stored and uploaded, then a typed password is stored.
    void Accept(ZuMainContract::Presenter& presenter);
    // Cancel: the copy and a typed password are dropped.
    void Cancel();

    // The pages; each edits `config`.
    void ShowGeneralConfig();
    void ShowInputsConfig();
    void ShowOutputsConfig();
    void ShowAxisConfig(int axis, int labelWidth, int fieldWidth);
    void ShowThcConfig();
    void ShowEncodersConfig();
    void ShowOthersConfig();

    MachineConfig config;
    bool locked = true;
    int configTab = 0;
    int configPageIndex = 0;
    char unlockEntry[64]{};   // typed into the lock; kept for the run
    char newPassword[64]{};   // typed on the page "others"
    bool passwordTyped = false;
    bool passwordSet = false;  // a password is stored (read at Open)
    float pulseDurationUs = 0;
    float pulseDelayUs = 0;

private:
    void ShowTextSetting(const char* labelKey, std::string& value);
};
