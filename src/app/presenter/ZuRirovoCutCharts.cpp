// The plasma presenter's copies of the editable cut charts: read from the
// process database, replaced by a built-in chart, changed one row at a time.
// A list is replaced whole after its table changed, never patched, so it
// always shows what the table holds; when the table cannot be read it keeps
// what it showed and the failure goes to the view.

#include <string>
#include <utility>

#include "app/presenter/ZuRirovoPresenter.h"
#include "core/ErrorCode.h"
#include "core/Log.h"
#include "core/Translation.h"
#include "cutcharts/CutChartQueries.h"
#include "cutcharts/ZuRirovoDb.h"

namespace {

// Strips each process to the id and name the view's lists use; the order is kept, so the first
// process read stays first in the list.
IdNameList ProcessNames(const RirovoProcessList& processes) {
    IdNameList names;
    names.reserve(processes.size());
    for (const RirovoProcess& p : processes)
        names.push_back(IdName{p.id, p.name});
    return names;
}

}  // namespace

// Called from the catch blocks, and returns normally: the caller still has to report the failure
// through its own result. The log gets the bare exception text, the view the same text after the
// translated caption.
void ZuRirovoPresenter::ShowCutChartFailure(const char* what, const std::exception& e) {
    LogStream() << "\nSqlLite Exception " << e.what() << std::endl;
    ShowErrorText(ecReportError, std::string(Translate(what)) + ": " + e.what());
}

// List is either one chart vector or the four-list struct of ReloadCutCharts; both need only be
// movable.
template <class List, class Read>
bool ZuRirovoPresenter::Reread(List& target, Read read) {
    try {
        // The read finishes before the target is touched, so a query that throws halfway costs
        // only the temporary.
        List fresh = read();
        target = std::move(fresh);
        return true;
    } catch (const std::exception& e) {
        ShowCutChartFailure("cutParmDlg", e);
        return false;
    }
}

void ZuRirovoPresenter::ReloadCutCharts() {
    if (rirovoDb == nullptr)
        return;
    // Bundles the four lists into one value so that a single Reread covers them: if the nozzle
    // query throws, the processes and parameters already read are dropped with it.
    struct Lists {
        IdNameList processes;
        RirovoParameterList rirovoParameters;
        IdNameList oxycutNozzles;
        OxycutParameterList oxycutParameters;
    };
    Lists read;
    if (!Reread(read, [this] {
            // The values fill Lists by position, so their order must follow its members.
            return Lists{ProcessNames(rirovoDb->GetRirovoProcesses()), rirovoDb->GetRirovoParameters(),
                         rirovoDb->GetOxycutNozzles(), rirovoDb->GetOxycutParameters()};
        }))
        return;
    // Reached only once all four reads have succeeded, so processes and parameters come from the
    // same reload.
    processes = std::move(read.processes);
    rirovoParameters = std::move(read.rirovoParameters);
    oxycutNozzles = std::move(read.oxycutNozzles);
    oxycutParameters = std::move(read.oxycutParameters);
}

// These getters return the member itself: a later reload or row change shows through the
// reference, but iterators and row pointers taken from it do not survive that.
const std::vector<RirovoParameter>& ZuRirovoPresenter::GetRirovoParameters() { return rirovoParameters; }
const std::vector<OxycutParameter>& ZuRirovoPresenter::GetOxycutParameters() { return oxycutParameters; }
const std::vector<IdName>* ZuRirovoPresenter::GetMaterials() { return &GetBuiltinMaterials(); }
const std::vector<IdName>& ZuRirovoPresenter::GetRirovoProcesses() { return processes; }
const std::vector<IdName>& ZuRirovoPresenter::GetOxycutNozzles() { return oxycutNozzles; }
std::vector<IdName> ZuRirovoPresenter::GetRirovoSystems() { return GetBuiltinRirovoSystems(); }
std::vector<IdName> ZuRirovoPresenter::GetRirovoTorches(int32_t systemId) { return GetBuiltinRirovoTorches(systemId); }

bool ZuRirovoPresenter::ImportBuiltinRirovoChart(int32_t torchId) {
    if (rirovoDb == nullptr)
        return false;
    // Kept in a local because the list is needed again after the replacement, to choose the
    // current process.
    const RirovoProcessList chartProcesses = GetBuiltinRirovoProcesses(torchId);
    try {
        // The database refuses a chart without processes or rows, so a torch
        // with no built-in chart leaves the operator's chart as it was.
        if (!rirovoDb->ReplaceRirovoTables(chartProcesses, GetBuiltinRirovoParameters(torchId)))
            return false;
    } catch (const std::exception& e) {
        ShowCutChartFailure("cfdImportRirovoParameters", e);
        return false;
    }
    // The replaced table may no longer hold the old choice, so the chart's first process takes
    // over: with ids 4, 5 and 6 it becomes 4.
    if (!chartProcesses.empty())
        currentProcessId = static_cast<uint32_t>(chartProcesses.front().id);
    // The tables are already replaced here, so a failed reload is shown but the import still
    // counts as done.
    ReloadCutCharts();
    return true;
}

bool ZuRirovoPresenter::ImportBuiltinOxycutChart() {
    if (rirovoDb == nullptr)
        return false;
    try {
        if (!rirovoDb->ReplaceOxycutTables(GetBuiltinOxycutNozzles(), GetBuiltinOxycutParameters()))
            return false;
    } catch (const std::exception& e) {
        ShowCutChartFailure("cfdImportOxycutParameters", e);
        return false;
    }
    ReloadCutCharts();
    return true;
}

// The null test comes first and short-circuits the call; when the database declines the row, the
// list is not read again.
bool ZuRirovoPresenter::SaveRirovoParameter(const RirovoParameter& row, int32_t& rowid) {
    if (rirovoDb == nullptr || !rirovoDb->SaveRirovoParameter(row, rowid))
        return false;
    // The result is ignored on purpose: the row is stored, so the save reports true even if the
    // list could not be refreshed.
    Reread(rirovoParameters, [this] { return rirovoDb->GetRirovoParameters(); });
    return true;
}

bool ZuRirovoPresenter::SaveOxycutParameter(const OxycutParameter& row, int32_t& rowid) {
    if (rirovoDb == nullptr || !rirovoDb->SaveOxycutParameter(row, rowid))
        return false;
    Reread(oxycutParameters, [this] { return rirovoDb->GetOxycutParameters(); });
    return true;
}

bool ZuRirovoPresenter::DeleteRirovoParameter(int32_t rowid) {
    if (rirovoDb == nullptr || !rirovoDb->DeleteRirovoParameter(rowid))
        return false;
    Reread(rirovoParameters, [this] { return rirovoDb->GetRirovoParameters(); });
    return true;
}

// Only the oxy-fuel rows are read again, as the other three lists do not come from the table
// changed here.
bool ZuRirovoPresenter::DeleteOxycutParameter(int32_t rowid) {
    if (rirovoDb == nullptr || !rirovoDb->DeleteOxycutParameter(rowid))
        return false;
    Reread(oxycutParameters, [this] { return rirovoDb->GetOxycutParameters(); });
    return true;
}
