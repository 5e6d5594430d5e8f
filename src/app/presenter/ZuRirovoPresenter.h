#pragma once
// The presenter the program runs: the generic presenter for a plasma and
// oxy-fuel table. On top of it, it keeps the process database with copies of
// its four editable cut-chart tables, the operator's current cut-chart choice
// (process, material, plate thickness, oxy-fuel nozzle) stored with the cut
// settings in the Settings table, and whether the program origin has been set
// since the last load or referencing.
//
// Failure rule: as the generic presenter's. A cut chart that cannot be read
// or replaced (a damaged database) is shown on the view and the lists keep
// what they held; an opening failure of the database file still throws.
// Thread rule: the GUI thread only. The cut-chart lists and the current
// choice are not locked; the controller's poll thread never touches them.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "app/presenter/ZuCncPresenter.h"
#include "app/presenter/ZuRirovoContract.h"
#include "cutcharts/CutChartTypes.h"

class ZuRirovoDb;

class ZuRirovoPresenter : public ZuRirovoContract::Presenter, public ZuCncPresenter {
public:
    explicit ZuRirovoPresenter(MachineParameters& parameters, ControllerTiming timing = {});
    ~ZuRirovoPresenter() override;

    // ---- The plasma contract, in its order.
    void SetRirovoView(ZuRirovoContract::View* view) override;
    int32_t GetArcWait() override;
    bool IsOriginSet() override;
    // false always clears the flag; true sets it only when the board took the
    // last program zero asked since the last load or referencing: an origin
    // it refused never counts as set.
    void SetOriginSet(bool set) override;
    const std::vector<RirovoParameter>& GetRirovoParameters() override;
    const std::vector<OxycutParameter>& GetOxycutParameters() override;
    const std::vector<IdName>* GetMaterials() override;
    const std::vector<IdName>& GetRirovoProcesses() override;
    const std::vector<IdName>& GetOxycutNozzles() override;
    std::vector<IdName> GetRirovoSystems() override;
    std::vector<IdName> GetRirovoTorches(int32_t systemId) override;
    // Both replace their tables whole or not at all; false when the chart has
    // no rows, the database refused it or failed (the failure is shown).
    bool ImportBuiltinRirovoChart(int32_t torchId) override;
    bool ImportBuiltinOxycutChart() override;
    bool SaveRirovoParameter(const RirovoParameter& row, int32_t& rowid) override;
    bool SaveOxycutParameter(const OxycutParameter& row, int32_t& rowid) override;
    bool DeleteRirovoParameter(int32_t rowid) override;
    bool DeleteOxycutParameter(int32_t rowid) override;
    int32_t GetCurrentProcessId() override;
    void SetCurrentProcessId(int32_t id) override;
    int32_t GetCurrentMaterialId() override;
    void SetCurrentMaterialId(int32_t id) override;
    float GetCurrentThickness() override;
    void SetCurrentThickness(float mm) override;
    int32_t GetCurrentOxycutNozzleId() override;
    void SetCurrentOxycutNozzleId(int32_t id) override;

    // Reads the four cut-chart lists again, all or none: when a read fails
    // the failure is shown and every list keeps what it held.
    virtual void ReloadCutCharts();

    // ---- Replaced operations of the generic presenter.
    void LoadSettings(CncDb& db) override;
    void SaveSettings(CncDb& db) override;
    bool CanStartFromInput() override;
    void OpenDatabase(const std::string& path) override;
    void CmdReference(const std::vector<int32_t>& axes) override;
    // Also forgets the origin: the board no longer knows where it was.
    void OnBoardRestarted() override;
    // The origin set at the tool counts as set once the board has taken it.
    void CmdSetProgramZero(AxisMask mask, bool set) override;
    bool IsJobOriginSet() override;
    // The restored job's origin counts as set only if it did when saved.
    void OnWorkRestored(bool originSet) override;
    // Forgets the origin: it was set for the program replaced.
    void OnProgramInstalled() override;
    void OnProgramZeroDone(bool set, bool taken) override;

private:
    // The chart row of the current process nearest the current thickness (the
    // current material first) becomes the values in use; nothing without one.
    void TakeChartRowNearestThickness();
    friend struct ZuRirovoSettingKeys;  // names the members the cut settings are kept in

    // Shows a cut-chart database failure; what: the operation's caption key.
    void ShowCutChartFailure(const char* what, const std::exception& e);
    // Reads one list into a new value; false (failure shown) leaves the
    // target as it was.
    template <class List, class Read>
    bool Reread(List& target, Read read);

    bool originSet = false;
    // The board took the last program zero asked for with set; cleared by a
    // program load and a referencing.
    bool originAccepted = false;
    // An origin set at the tool is asked and its outcome still to come.
    bool originAsked = false;
    ZuRirovoDb* rirovoDb = nullptr;  // owned by the generic part as its database
    ZuRirovoContract::View* rirovoView = nullptr;
    uint32_t currentProcessId = 0;
    uint32_t currentMaterialId = 0;
    float currentThickness = 0.0f;  // mm
    uint32_t currentOxycutNozzleId = 0;
    std::vector<IdName> processes;
    std::vector<IdName> oxycutNozzles;
    std::vector<RirovoParameter> rirovoParameters;
    std::vector<OxycutParameter> oxycutParameters;
};
