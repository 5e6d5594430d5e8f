// The pages of the advanced configuration tab: one row per setting, a label
// and a field, editing the dialog's configuration copy.
#include <imgui.h>

#include <cstring>

#include "app/dialogs/ConfigDialog.h"
#include "app/dialogs/DialogRules.h"
#include "core/Translation.h"
#include "gui/Fields.h"
#include "gui/Gui.h"
#include "gui/Keypad.h"

namespace {

// Widths for the rows of these pages, except the axis pages, which get theirs as parameters.
constexpr int kLabel = 200;
constexpr int kField = 150;

// One row of a settings table. The pointer to member names a field without needing an object, so
// the tables can be constexpr; FloatSetting joins it to the dialog's `config` when the row is
// drawn.
struct FloatRow {
    const char* labelKey;
    float MachineConfig::*field;
    int decimals;
    float min, max;
    const char* unit;
};

// Lets the field edit the configuration in place and returns true when it changed, which callers
// use to clamp the value afterwards.
bool FloatSetting(MachineConfig& config, const FloatRow& row) {
    return LabeledInputFloat(Translate(row.labelKey), kLabel, kField, &(config.*row.field), row.decimals, row.min,
                             row.max, row.unit);
}

// Like FloatRow, for input pins. No two pin rows on one page share an id.
struct PinRow {
    int id;
    const char* labelKey;
    InputPin MachineConfig::*field;
};

// An unsigned index edited through a combo of fixed options.
bool IndexSetting(const char* label, uint32_t& value, const std::vector<std::string>& options) {
    // The combo works on an int while the configuration holds an unsigned number, so a copy is
    // edited and written back only on a change. What is stored is the position in `options`:
    // reordering or inserting options changes the meaning of configurations already saved.
    int index = static_cast<int>(value);
    if (!LabeledCombo(label, kLabel, kField, &index, options, -1, nullptr))
        return false;
    value = static_cast<uint32_t>(index);
    return true;
}

bool PointSetting(const char* label, Point& point, int decimals, float min, float max, const char* unit) {
    // The two-number field needs its values side by side in an array, so the coordinates are
    // copied out and a new Point is built after an edit. Both coordinates share one range.
    float pair[2] = {point.x, point.y};
    if (!LabeledInputFloat2(label, kLabel, kField, pair, decimals, min, max, unit))
        return false;
    point = Point(pair[0], pair[1]);
    return true;
}

// Leaves the indent of 10 open for the rows that follow. The caller must end the section with
// ImGui::Unindent(10), or the next section moves further to the right.
void Heading(const char* key) {
    ImGui::Text("%s", Translate(key));
    ImGui::Separator();
    ImGui::Indent(10);
}

}  // namespace

void ConfigDialog::ShowGeneralConfig() {
    // The lower offset of the height control takes only negative values, -10000 to -1, so zero is
    // outside its range.
    static constexpr FloatRow kRows[] = {
        {"cfdMaxVel", &MachineConfig::TraverseMaxFeedRate, 0, 100, 50000, "mm/min"},
        {"cfdTouchVel", &MachineConfig::TouchFeedRate, 0, 100, 50000, "mm/min"},
        {"cfdThcMinOffset", &MachineConfig::ThcMinOffset, 1, -10000, -1, "mm/min"},
    };
    for (const FloatRow& row : kRows)
        FloatSetting(config, row);
    IndexSetting(Translate("cfdPulseType"), config.PulseType, PulseTypeOptions());
    // The field edits the microsecond copy that ShowMachineConfig refreshes each frame, so an edit
    // must go back into `config` at once or the next frame overwrites it. 2.5 us is stored as 2500
    // ns, and the cast drops any fraction of a nanosecond. Without an edit the stored value is
    // left alone.
    if (LabeledInputFloat(Translate("cfdPulseDuration"), kLabel, kField, &pulseDurationUs, 1, 1, 10, "us"))
        config.StepPulseDurationNS = static_cast<uint32_t>(pulseDurationUs * 1000.0f);
    if (LabeledInputFloat(Translate("cfdPulseDelay"), kLabel, kField, &pulseDelayUs, 1, 1, 10, "us"))
        config.StepDirDelayNS = static_cast<uint32_t>(pulseDelayUs * 1000.0f);
    PointSetting(Translate("cfdlaserOffset"), config.LaserOffset, 1, 0, 200, "mm");
    // Checkbox has already written the new state when the second test reads it, so the keypad
    // position is reset only when the touch screen is switched off.
    if (ImGui::Checkbox("Touch screen", &config.TouchScreen) && !config.TouchScreen)
        KeypadResetPosition();
}

void ConfigDialog::ShowInputsConfig() {
    static constexpr PinRow kRows[] = {
        {1, "emergency", &MachineConfig::EStopInput},          {2, "arcOK", &MachineConfig::ArcOnInput},
        {3, "touchSensor", &MachineConfig::ProbeInput},        {4, "collisionSensor", &MachineConfig::CollisionInput},
        {5, "startBtn", &MachineConfig::CycleStartInput},      {6, "stopBtn", &MachineConfig::CycleStopInput},
        {7, "touchBtn", &MachineConfig::StartIHSInput},        {8, "originBtn", &MachineConfig::ZeroAxisInput},
        {9, "referenceBtn", &MachineConfig::HomeInput},
    };
    for (const PinRow& row : kRows)
        InputPinField(row.id, Translate(row.labelKey), kLabel, kField, &(config.*row.field));
    // Both debounce settings hold an index into DebounceOptions, whatever the ending of their
    // names suggests. They share that one list, so a change to it affects both.
    IndexSetting(Translate("cdfDebounce"), config.Debounce1DurationUS, DebounceOptions());
    IndexSetting(Translate("cdfArcDebounce"), config.Debounce2DurationUS, DebounceOptions());
}

void ConfigDialog::ShowOutputsConfig() {
    // Has its own row type because the member pointers lead to OutputPin fields; the rows are
    // still drawn by InputPinField, as the inputs are.
    struct OutputRow {
        int id;
        const char* labelKey;
        OutputPin MachineConfig::*field;
    };
    static constexpr OutputRow kRows[] = {
        {1, "cdfTorchOut", &MachineConfig::TorchSpindleOutput},
        {2, "cdfLaserOut", &MachineConfig::LaserOutput},
        {3, "cdfCncEN", &MachineConfig::ChargePumpOutput},
        {4, "cdfServoOn", &MachineConfig::ServoEnableOutput},
        {5, "cdfOxyIgniter", &MachineConfig::OxyIgniterOutput},
        {6, "cdfOxyPreheat", &MachineConfig::OxyPreheatOutput},
        {7, "cdfOxyPierce", &MachineConfig::OxyPierceOutput},
        {8, "cdfOxyCutting", &MachineConfig::OxyCuttingOutput},
        {9, "cdfOxyBleed", &MachineConfig::VentOutput},
        {10, "cdfIdleIndicatorOutput", &MachineConfig::IdleIndicatorOutput},
        {11, "cdfFaultIndicatorOutput", &MachineConfig::FaultIndicatorOutput},
        {12, "cdfBusyIndicatorOutput", &MachineConfig::BusyIndicatorOutput},
    };
    for (const OutputRow& row : kRows)
        InputPinField(row.id, Translate(row.labelKey), kLabel, kField, &(config.*row.field));
}

void ConfigDialog::ShowAxisConfig(int axis, int labelWidth, int fieldWidth) {
    // ShowMachineConfig asks for axes 0 to 5. An index beyond the configured axes leaves the page
    // empty instead of reading past the array.
    if (axis < 0 || axis >= static_cast<int>(config.Axes.size()))
        return;
    AxisConfig& a = config.Axes[static_cast<size_t>(axis)];
    Heading("cdfAxisParams");
    // Edited as a copy so that only the limited figure reaches the configuration. Pulses per mm
    // times mm per second is the step rate, for example 100 x 200 = 20000 pulses per second, which
    // is why each of the two settings is limited with the other one at hand.
    float pulses = a.Units;
    if (LabeledInputFloat(Translate("cdfPulsesMM"), labelWidth, fieldWidth, &pulses, 2, 10, 5000, "p/mm"))
        a.Units = LimitPulsesPerMm(pulses, a.Velocity);
    // Velocity is kept per second but shown per minute: 200 mm/s appears as 12000 mm/min.
    // LimitVelocity receives the per-minute figure and its result is stored as the per-second one,
    // so no division by 60 belongs here. It already sees a pulse count changed in the row above.
    float perMinute = a.Velocity * 60.0f;
    if (LabeledInputFloat(Translate("cdfVelocity"), labelWidth, fieldWidth, &perMinute, 0, 1, 50000, "mm/min"))
        a.Velocity = LimitVelocity(perMinute, a.Units);
    LabeledInputFloat(Translate("cdfAcceleration"), labelWidth, fieldWidth, &a.Acceleration, 0, 1, 5000, "mm/sec^2");
    LabeledInputFloat(Translate("cdfSoftLimitMinus"), labelWidth, fieldWidth, &a.SoftMin, 2, -10000, 10000, "mm");
    LabeledInputFloat(Translate("cdfSoftLimitPlus"), labelWidth, fieldWidth, &a.SoftMax, 2, -10000, 10000, "mm");
    PolarityCombo(Translate("cdfStepPolarity"), labelWidth, fieldWidth, &a.StepPolarity);
    PolarityCombo(Translate("cdfStepDir"), labelWidth, fieldWidth, &a.DirectionPolarity);
    // Port and master axis are unsigned in the configuration while AxisCombo edits an int, hence
    // the copies, written back only on a change.
    int port = static_cast<int>(a.OutputPort);
    if (AxisCombo(Translate("cdfOutputPort"), labelWidth, fieldWidth, &port))
        a.OutputPort = static_cast<uint32_t>(port);
    int master = static_cast<int>(a.MasterAxis);
    if (AxisCombo(Translate("cdfSlaveAxis"), labelWidth, fieldWidth, &master))
        a.MasterAxis = static_cast<uint32_t>(master);
    // Closes the indent opened by Heading; each of the three sections on this page ends this way.
    ImGui::Unindent(10);

    Heading("cdfTitleInputs");
    struct AxisPinRow {
        int id;
        const char* labelKey;
        InputPin AxisConfig::*field;
    };
    // The pointers lead into AxisConfig, so the one table serves every axis and is applied to the
    // axis chosen above.
    static constexpr AxisPinRow kPins[] = {
        {10, "cdfReference", &AxisConfig::HomeInput},       {12, "cdfLimitMinus", &AxisConfig::LimitMinusInput},
        {13, "cdfLimitPlus", &AxisConfig::LimitPlusInput},  {14, "cdfServoError", &AxisConfig::ServoError},
        {15, "cdfJogMinus", &AxisConfig::JogMinusInput},    {16, "cdfJogPlus", &AxisConfig::JogPlusInput},
    };
    for (const AxisPinRow& row : kPins)
        InputPinField(row.id, Translate(row.labelKey), labelWidth, fieldWidth, &(a.*row.field));
    ImGui::Unindent(10);

    Heading("cdfTitleReference");
    // The homing direction is picked with the same combo as the step and direction polarity.
    PolarityCombo(Translate("cdfRefDirection"), labelWidth, fieldWidth, &a.HomeNegative);
    LabeledInputFloat(Translate("cdfHomeOffset"), labelWidth, fieldWidth, &a.HomeOffset, 1, -10000, 10000, "mm");
    LabeledInputFloat(Translate("cdfRefSpeed"), labelWidth, fieldWidth, &a.HomeSpeedPercent, 0, 1, 100, "%%");
    ImGui::Unindent(10);
}

void ConfigDialog::ShowThcConfig() {
    static constexpr FloatRow kRows[] = {
        {"cdfVoltDiv", &MachineConfig::VoltageMultiplier, 1, 10, 100, "in/out"},
    };
    for (const FloatRow& row : kRows)
        FloatSetting(config, row);
    ImGui::Checkbox(Translate("cdfOptHoles"), &config.HoleOptimizerEnabled);
    // The field itself accepts up to 1000, but the value is cut to 100 right after the edit: 250
    // typed is stored as 100. The clamp runs only on a change, so a loaded value is not altered by
    // looking at the page.
    if (FloatSetting(config, {"cdfMaxHoleSize", &MachineConfig::HoleOptimizerMaxHoleSize, 1, 0, 1000, "mm"}))
        config.HoleOptimizerMaxHoleSize = ClampToRange(config.HoleOptimizerMaxHoleSize, 0, 100);
    // The lower limit of 1 keeps an edit from storing a hole speed of zero.
    if (FloatSetting(config, {"cdfHoleSpeed", &MachineConfig::HoleOptimizerSpeed, 1, 1, 100, "%%"}))
        config.HoleOptimizerSpeed = ClampToRange(config.HoleOptimizerSpeed, 1, 100);
    // A second table, because rows appear in drawing order and these belong below the hole
    // optimizer. The arc timeout starts at 0.1, the smallest step its one decimal can show, so it
    // cannot be set to zero here.
    static constexpr FloatRow kMore[] = {
        {"cdfArcTimeout", &MachineConfig::ArcOkTimeout, 1, 0.1f, 60, "sec"},
        {"cdfTorchOnDist", &MachineConfig::ActivationDistance, 1, 0, 100, "mm"},
        {"cdfTorchOffDist", &MachineConfig::TorchOffDistance, 1, 0, 100, "mm"},
        {"cdfArcIgnoreDist", &MachineConfig::ArcDetectOffDistance, 1, 0, 100, "mm"},
        {"cdfKerfDetect", &MachineConfig::ThcKerfDetectionVoltage, 1, 0, 10000, "dv"},
        {"cdfKerfFreezeDistance", &MachineConfig::ThcKerfFreezeDistance, 1, 0, 100, "mm"},
    };
    for (const FloatRow& row : kMore)
        FloatSetting(config, row);
}

void ConfigDialog::ShowEncodersConfig() {
    // The method is given no Gui, so it makes one just for the two headings.
    Gui labels;
    labels.AlignedText("Encoder de Voltagem");
    labels.Separator();
    InputPinField(1, Translate("cdfEnc0InputA"), kLabel, kField, &config.Encoder0InputA);
    InputPinField(2, Translate("cdfEnc0InputB"), kLabel, kField, &config.Encoder0InputB);
    // With two decimals, 0.01 is the smallest scale above zero; the second encoder has the same
    // limit.
    FloatSetting(config, {"cdfEnc0Scale", &MachineConfig::Encoder0Scale, 2, 0.01f, 100, ""});
    labels.AlignedText("Encoder de FRO");
    labels.Separator();
    // The ids go on from the first encoder's pins, since 1 and 2 are already taken on this page.
    InputPinField(3, Translate("cdfEnc1InputA"), kLabel, kField, &config.Encoder1InputA);
    InputPinField(4, Translate("cdfEnc1InputB"), kLabel, kField, &config.Encoder1InputB);
    FloatSetting(config, {"cdfEnc1Scale", &MachineConfig::Encoder1Scale, 2, 0.01f, 100, ""});
}

void ConfigDialog::ShowTextSetting(const char* labelKey, std::string& value) {
    // Holds 62 characters and the terminator. A longer value is shown cut, and the cut text
    // replaces it only once the field is edited; until then the stored string stays whole.
    char buffer[63];
    std::strncpy(buffer, value.c_str(), sizeof buffer - 1);
    // strncpy writes no terminator when the text fills the space it is given, so the last byte is
    // set by hand.
    buffer[sizeof buffer - 1] = '\0';
    if (LabeledInputText(Translate(labelKey), kLabel, kField, buffer, sizeof buffer))
        value = buffer;
}

// All rows but the last edit `config`. The password row fills newPassword and sets passwordTyped,
// and nothing of it is stored until Accept runs.
void ConfigDialog::ShowOthersConfig() {
    // The label keys and the fields differ in name: the text under "cfdIP" is stored in
    // DeviceName, the one under "cfdProgramFolders" in StorageDeviceList.
    ShowTextSetting("cfdIP", config.DeviceName);
    ShowTextSetting("cfdProgramFolders", config.StorageDeviceList);
    PointSetting(Translate("cdfTableSize"), config.TableSize, 1, 50, 10000, "mm");
    ShowTextSetting("cdfRefSeq", config.HomeAxisOrder);
    ShowTextSetting("cdfDROSeq", config.DROAxisList);
    // The stored password is a hash and cannot be shown: a fixed placeholder
    // only says that one is set.
    if (LabeledInputText(Translate("cfdPasswd"), kLabel, kField, newPassword, 63,
                         passwordSet ? kPasswordPlaceholder : nullptr))
        passwordTyped = true;
}
