/*
 * Backs the chart dialogs with public vectors and scalars that a test fills or reads directly,
 * while the dialog reaches the same data through the virtual getters and setters. Saves and
 * deletes of both charts run through one pair of templates, so plasma and oxy-fuel rows follow the
 * same rules for rowids, order and failure. ChartTest is the fixture type built on this presenter.
 */
#pragma once
// The plasma presenter's cut-chart side kept in memory over the core
// presenter: chart rows with rowids, the current choices, and saves and
// deletes that a test can make fail.

#include <algorithm>

#include "DialogTestSupport.h"
#include "app/presenter/ZuRirovoContract.h"

namespace dialog_test {

class ChartPresenter : public DialogPresenter, public ZuRirovoContract::Presenter {
public:
    using DialogPresenter::DialogPresenter;

    void SetRirovoView(ZuRirovoContract::View*) override {}
    int32_t GetArcWait() override { return 0; }
    bool IsOriginSet() override { return false; }
    void SetOriginSet(bool) override {}
    const std::vector<RirovoParameter>& GetRirovoParameters() override { return rirovoRows; }
    const std::vector<OxycutParameter>& GetOxycutParameters() override { return oxycutRows; }
    const std::vector<IdName>* GetMaterials() override { return &materials; }
    const std::vector<IdName>& GetRirovoProcesses() override { return processes; }
    const std::vector<IdName>& GetOxycutNozzles() override { return nozzles; }
    std::vector<IdName> GetRirovoSystems() override { return systems; }
    // Keeps the order of the pairs, so system 2 yields torch 7 before torch 8; an id without pairs
    // yields an empty list.
    std::vector<IdName> GetRirovoTorches(int32_t systemId) override {
        std::vector<IdName> list;
        for (const auto& [system, torch] : torches) {
            if (system == systemId)
                list.push_back(torch);
        }
        return list;
    }
    // Records the call even when importWorks is false and adds no rows in either case, so a test
    // that needs rows fills rirovoRows itself.
    bool ImportBuiltinRirovoChart(int32_t torchId) override {
        Record("ImportBuiltinRirovoChart " + std::to_string(torchId));
        return importWorks;
    }
    bool ImportBuiltinOxycutChart() override { return false; }
    bool SaveRirovoParameter(const RirovoParameter& row, int32_t& rowid) override {
        return Save(rirovoRows, row, rowid);
    }
    bool SaveOxycutParameter(const OxycutParameter& row, int32_t& rowid) override {
        return Save(oxycutRows, row, rowid);
    }
    bool DeleteRirovoParameter(int32_t rowid) override { return Delete(rirovoRows, rowid); }
    bool DeleteOxycutParameter(int32_t rowid) override { return Delete(oxycutRows, rowid); }
    int32_t GetCurrentProcessId() override { return processId; }
    void SetCurrentProcessId(int32_t id) override { processId = id; }
    int32_t GetCurrentMaterialId() override { return materialId; }
    void SetCurrentMaterialId(int32_t id) override { materialId = id; }
    float GetCurrentThickness() override { return thickness; }
    void SetCurrentThickness(float mm) override { thickness = mm; }
    int32_t GetCurrentOxycutNozzleId() override { return nozzleId; }
    void SetCurrentOxycutNozzleId(int32_t id) override { nozzleId = id; }

    std::vector<RirovoParameter> rirovoRows;
    std::vector<OxycutParameter> oxycutRows;
    std::vector<IdName> materials{{1, "Carbon steel"}, {2, "Stainless"}};
    std::vector<IdName> processes{{10, "45A"}, {11, "65A"}};
    std::vector<IdName> nozzles{{1, "N1"}, {2, "N2"}};
    std::vector<IdName> systems{{1, "Source A"}, {2, "Source B"}};
    std::vector<std::pair<int32_t, IdName>> torches{{1, {5, "T5"}}, {2, {7, "T7"}}, {2, {8, "T8"}}};
    int32_t processId = 10, materialId = 1, nozzleId = 1;
    float thickness = 6;
    bool storeWorks = true;
    bool importWorks = true;

private:
    // The rowid argument decides, not the id inside row: 0 inserts and comes back as the new id,
    // another value names the row to overwrite.
    template <class Row>
    bool Save(std::vector<Row>& rows, const Row& row, int32_t& rowid) {
        if (!storeWorks)
            return false;
        if (rowid == 0) {
            rowid = nextRowId++;
            Row stored = row;
            stored.rowid = rowid;
            rows.push_back(stored);
        } else {
            // An id that no row has fails instead of inserting, and the list stays as it was.
            auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.rowid == rowid; });
            if (it == rows.end())
                return false;
            *it = row;
            // The assignment above also copied the caller's id, so the row gets its own back.
            it->rowid = rowid;
        }
        // A new 8 mm row among 3, 6 and 10 lands before 10; equal thicknesses keep their order.
        // Rows a test assigns directly stay unsorted until a save succeeds.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.thickness < b.thickness; });
        return true;
    }
    template <class Row>
    bool Delete(std::vector<Row>& rows, int32_t rowid) {
        if (!storeWorks)
            return false;
        const auto before = rows.size();
        // The change in size tells whether the id was found.
        std::erase_if(rows, [&](const Row& r) { return r.rowid == rowid; });
        return rows.size() != before;
    }
    // Shared by both charts and not checked against existing rows, so hand-made rowids should stay
    // below 100.
    int32_t nextRowId = 100;
};

using ChartTest = presenter_test::PresenterTestOf<ChartPresenter>;

}  // namespace dialog_test
