#include "app/presenter/ZuRirovoPresenter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/Log.h"
#include "core/MotionTypes.h"
#include "cutcharts/CutChartQueries.h"
#include "cutcharts/ZuRirovoDb.h"
#include "params/CncDb.h"
#include "params/MachineParameters.h"

namespace {

// A tool farther than this from the cut path leaves no stop position to
// resume from.
constexpr float kStopSnapRadiusMm = 2.0f;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A stored id or mode as a whole number, the fraction dropped; a value outside
// 0 to largest gives the default.
uint32_t WholeNumber(const char* key, float stored, uint32_t defaultValue, uint32_t largest) {
    if (stored >= 0.0f && stored < static_cast<float>(largest) + 1.0f)
        return static_cast<uint32_t>(stored);
    LogStream() << "\nSetting " << key << " holds " << stored << ", out of range; using " << defaultValue
                << std::endl;
    return defaultValue;
}

}  // namespace

// The cut settings of the Settings table, one list for both directions:
// LoadSettings reads and SaveSettings writes these keys in this order.
struct ZuRirovoSettingKeys {
    using IdMember = uint32_t ZuRirovoPresenter::*;
    using MmMember = float ZuRirovoPresenter::*;
    using BoolParameter = ParameterBool MachineParameters::*;
    using FloatParameter = ParameterFloat MachineParameters::*;
    using PositionParameter = ParameterPosition MachineParameters::*;
    using ModeParameter = ParameterMachineModes MachineParameters::*;
    using Target = std::variant<IdMember, MmMember, BoolParameter, FloatParameter, PositionParameter, ModeParameter>;

    struct Key {
        const char* name;
        Target target;
        // Used when the key is missing, for the presenter's own values and the
        // mode; any other parameter keeps its own value then.
        float defaultValue = 0.0f;
    };

    static constexpr float kDefaultMode = static_cast<float>(MachineModes::Vavere);
    static const std::array<Key, 21> kKeys;
};

const std::array<ZuRirovoSettingKeys::Key, 21> ZuRirovoSettingKeys::kKeys = {{
    {"currentProcessId", &ZuRirovoPresenter::currentProcessId, 1.0f},
    {"currentMaterialId", &ZuRirovoPresenter::currentMaterialId, 1.0f},
    {"currentThickness", &ZuRirovoPresenter::currentThickness, 6.0f},
    {"currentOxycutNozzleId", &ZuRirovoPresenter::currentOxycutNozzleId, 1.0f},
    {"ThcEnabled", &MachineParameters::ThcEnabled},
    {"Voltage", &MachineParameters::SetPointVoltage},
    {"PierceTime", &MachineParameters::PierceTime},
    {"PierceHeight", &MachineParameters::PierceHeight},
    {"CuttingHeight", &MachineParameters::CuttingHeight},
    {"Kerf", &MachineParameters::Kerf},
    {"TouchSensorEnabled", &MachineParameters::TouchSensorEnabled},
    {"TouchOptimizeEnable", &MachineParameters::TouchOptimizeEnable},
    {"TouchMaximumDistance", &MachineParameters::TouchMaximumDistance},
    {"CuttingFeedRate", &MachineParameters::CuttingFeedRate},
    {"ProgramOffset", &MachineParameters::ProgramOffset},
    {"JogSpeedPercent", &MachineParameters::JogSpeedPercent},
    {"SafeZ", &MachineParameters::SafeZ},
    {"AproximationHeight", &MachineParameters::AproximationHeight},
    {"TouchFeedRate", &MachineParameters::TouchFeedRate},
    {"ThcSpeedPercent", &MachineParameters::ThcSpeedPercent},
    {"MachineMode", &MachineParameters::MachineMode, kDefaultMode},
}};

ZuRirovoPresenter::ZuRirovoPresenter(MachineParameters& params, ControllerTiming timing)
    : ZuCncPresenter(params, std::move(timing)) {
    door.SetStopPointSnap(kStopSnapRadiusMm);
}

ZuRirovoPresenter::~ZuRirovoPresenter() {
    // The poll thread reaches this object through its line listener; it ends
    // before the object goes, after a moving board was stopped (the stop
    // waits for the poll to read the board idle).
    StopMachineAndPoll();
    oxycutParameters.clear();
    rirovoParameters.clear();
    oxycutNozzles.clear();
    processes.clear();
}

void ZuRirovoPresenter::SetRirovoView(ZuRirovoContract::View* newView) {
    rirovoView = newView;
    SetView(newView);
}

int32_t ZuRirovoPresenter::GetArcWait() { return door.ArcWait(); }

bool ZuRirovoPresenter::IsOriginSet() { return originSet; }

void ZuRirovoPresenter::SetOriginSet(bool set) { originSet = set && originAccepted; }

int32_t ZuRirovoPresenter::GetCurrentProcessId() { return static_cast<int32_t>(currentProcessId); }
void ZuRirovoPresenter::SetCurrentProcessId(int32_t id) { currentProcessId = static_cast<uint32_t>(id); }
int32_t ZuRirovoPresenter::GetCurrentMaterialId() { return static_cast<int32_t>(currentMaterialId); }
void ZuRirovoPresenter::SetCurrentMaterialId(int32_t id) { currentMaterialId = static_cast<uint32_t>(id); }
float ZuRirovoPresenter::GetCurrentThickness() { return currentThickness; }
void ZuRirovoPresenter::SetCurrentThickness(float mm) { currentThickness = mm; }
int32_t ZuRirovoPresenter::GetCurrentOxycutNozzleId() { return static_cast<int32_t>(currentOxycutNozzleId); }
void ZuRirovoPresenter::SetCurrentOxycutNozzleId(int32_t id) { currentOxycutNozzleId = static_cast<uint32_t>(id); }

bool ZuRirovoPresenter::CanStartFromInput() { return IsIdle() && AreAxesReferenced() && originSet; }

void ZuRirovoPresenter::OpenDatabase(const std::string& path) {
    // Opened first: a file that cannot be opened leaves the old one in use.
    auto opened = std::make_unique<ZuRirovoDb>(path, CncDb::WorksTable::Later);
    rirovoDb = opened.get();
    database = std::move(opened);
    ReloadCutCharts();
}

// ---- Settings

void ZuRirovoPresenter::LoadSettings(CncDb& db) {
    ZuCncPresenter::LoadSettings(db);
    MachineParameters& p = Parameters();
    // No cut setting stored but the process choice, which a new database and
    // a chart import preselect: the program's first start.
    static const std::string kMissing = "\x01";
    const bool firstStart =
        std::none_of(ZuRirovoSettingKeys::kKeys.begin(), ZuRirovoSettingKeys::kKeys.end(),
                     [&](const ZuRirovoSettingKeys::Key& key) {
                         return std::string_view(key.name) != "currentProcessId" &&
                                db.GetSetting(key.name, kMissing) != kMissing;
                     });
    for (const ZuRirovoSettingKeys::Key& key : ZuRirovoSettingKeys::kKeys) {
        std::visit(Overloaded{
                       [&](ZuRirovoSettingKeys::IdMember member) {
                           const auto fallback = static_cast<uint32_t>(key.defaultValue);
                           this->*member = WholeNumber(key.name, ReadFloatSetting(db, key.name, key.defaultValue),
                                                       fallback, static_cast<uint32_t>(INT32_MAX));
                       },
                       [&](ZuRirovoSettingKeys::MmMember member) {
                           this->*member = ReadFloatSetting(db, key.name, key.defaultValue);
                       },
                       [&](ZuRirovoSettingKeys::BoolParameter parameter) {
                           (p.*parameter).Set(ReadBoolSetting(db, key.name, (p.*parameter).Get()));
                       },
                       [&](ZuRirovoSettingKeys::FloatParameter parameter) {
                           (p.*parameter).Set(ReadFloatSetting(db, key.name, (p.*parameter).Get()));
                       },
                       [&](ZuRirovoSettingKeys::PositionParameter parameter) {
                           (p.*parameter).Set(ReadPositionSetting(db, key.name, (p.*parameter).Get()));
                       },
                       [&](ZuRirovoSettingKeys::ModeParameter parameter) {
                           const auto lastMode = static_cast<uint32_t>(MachineModes::COUNT) - 1;
                           (p.*parameter).Set(WholeNumber(key.name, ReadFloatSetting(db, key.name, key.defaultValue),
                                                          static_cast<uint32_t>(key.defaultValue), lastMode));
                       },
                   },
                   key.target);
    }
    // What a damaged or edited database holds reaches the board bounded.
    p.SetPointVoltage.Set(ClampSetPointVoltage(p.SetPointVoltage.Get()));
    p.JogSpeedPercent.Set(ClampJogSpeedPercent(p.JogSpeedPercent.Get()));
    // At the first start nothing of the cut is stored yet: the values in use
    // are those of a row of the chosen process, never defaults its chart does
    // not hold.
    if (firstStart)
        TakeChartRowNearestThickness();
}

void ZuRirovoPresenter::TakeChartRowNearestThickness() {
    const RirovoParameter* best = nullptr;
    const auto rank = [this](const RirovoParameter& row) {
        return std::make_pair(row.materialId == static_cast<int32_t>(currentMaterialId) ? 0 : 1,
                              std::fabs(row.thickness - currentThickness));
    };
    for (const RirovoParameter& row : rirovoParameters) {
        if (row.processId == static_cast<int32_t>(currentProcessId) && (best == nullptr || rank(row) < rank(*best)))
            best = &row;
    }
    if (best == nullptr)
        return;
    MachineParameters& p = Parameters();
    currentMaterialId = static_cast<uint32_t>(best->materialId);
    currentThickness = best->thickness;
    p.CuttingFeedRate.Set(best->feedRate);
    p.SetPointVoltage.Set(ClampSetPointVoltage(best->voltage));
    p.PierceTime.Set(best->pierceTime);
    p.PierceHeight.Set(best->pierceHeight);
    p.CuttingHeight.Set(best->cutHeight);
    p.Kerf.Set(best->kerf);
}

void ZuRirovoPresenter::SaveSettings(CncDb& db) {
    ZuCncPresenter::SaveSettings(db);
    MachineParameters& p = Parameters();
    for (const ZuRirovoSettingKeys::Key& key : ZuRirovoSettingKeys::kKeys) {
        std::visit(Overloaded{
                       [&](ZuRirovoSettingKeys::IdMember member) {
                           WriteFloatSetting(db, key.name, static_cast<float>(this->*member));
                       },
                       [&](ZuRirovoSettingKeys::MmMember member) { WriteFloatSetting(db, key.name, this->*member); },
                       [&](ZuRirovoSettingKeys::BoolParameter parameter) {
                           WriteBoolSetting(db, key.name, (p.*parameter).Get());
                       },
                       [&](ZuRirovoSettingKeys::FloatParameter parameter) {
                           WriteFloatSetting(db, key.name, (p.*parameter).Get());
                       },
                       [&](ZuRirovoSettingKeys::PositionParameter parameter) {
                           WritePositionSetting(db, key.name, (p.*parameter).Get());
                       },
                       [&](ZuRirovoSettingKeys::ModeParameter parameter) {
                           WriteFloatSetting(db, key.name, static_cast<float>((p.*parameter).Get()));
                       },
                   },
                   key.target);
    }
    WritePositionSetting(db, "MachineCoordinate", p.MachineCoordinate.Get());
}

// ---- Replaced commands

void ZuRirovoPresenter::OnProgramInstalled() {
    // The origin was set for the program replaced.
    originAccepted = false;
    originAsked = false;
    SetOriginSet(false);
}

void ZuRirovoPresenter::CmdReference(const std::vector<int32_t>& axes) {
    ZuCncPresenter::CmdReference(axes);
    if (axes.empty())
        return;  // refused: nothing moved
    originAccepted = false;
    originAsked = false;
    SetOriginSet(false);
}

void ZuRirovoPresenter::OnBoardRestarted() {
    originAccepted = false;
    originAsked = false;
    SetOriginSet(false);
    ZuCncPresenter::OnBoardRestarted();
}

void ZuRirovoPresenter::CmdSetProgramZero(AxisMask mask, bool set) {
    // Not set until the board has taken it: the panel starts no run at an
    // origin still on its way. One refused when asked is done at once.
    if (set) {
        originAccepted = false;
        originSet = false;
        originAsked = true;
    }
    ZuCncPresenter::CmdSetProgramZero(mask, set);
}

void ZuRirovoPresenter::OnProgramZeroDone(bool set, bool taken) {
    // A load, a referencing or a board restart since the origin was asked
    // wants it set again.
    if (!set || !originAsked)
        return;
    originAsked = false;
    // A refused or half-sent offset leaves the board's origin unknown: the
    // operator must set it again before the panel may start a run.
    originAccepted = taken;
    originSet = taken;
}

bool ZuRirovoPresenter::IsJobOriginSet() { return originSet; }

void ZuRirovoPresenter::OnWorkRestored(bool originSaved) {
    // The board has just taken the job's origin with its settings; it is the
    // origin the job was cut with only if one was set before the save. A job
    // saved without one, or by a version that did not say, wants it set
    // again.
    originAccepted = originSaved;
    originSet = originSaved;
}

