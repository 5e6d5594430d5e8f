#pragma once
// The plasma and oxy-fuel contracts: what the plasma view asks of its
// presenter beyond the main contract (cut charts, the current process choice,
// the program origin), on the same object.

#include <cstdint>
#include <vector>

#include "app/presenter/ZuMainContract.h"
#include "cutcharts/CutChartTypes.h"

namespace ZuRirovoContract {

// Binds the plasma presenter to a plasma view by type; it adds no operation.
class View : public virtual ZuMainContract::View {
protected:
    ~View() = default;
};

class Presenter : public virtual ZuMainContract::Presenter {
public:
    virtual void SetRirovoView(View* view) = 0;
    virtual int32_t GetArcWait() = 0;
    virtual bool IsOriginSet() = 0;
    virtual void SetOriginSet(bool set) = 0;
    virtual const std::vector<RirovoParameter>& GetRirovoParameters() = 0;
    virtual const std::vector<OxycutParameter>& GetOxycutParameters() = 0;
    virtual const std::vector<IdName>* GetMaterials() = 0;
    virtual const std::vector<IdName>& GetRirovoProcesses() = 0;
    virtual const std::vector<IdName>& GetOxycutNozzles() = 0;
    virtual std::vector<IdName> GetRirovoSystems() = 0;
    virtual std::vector<IdName> GetRirovoTorches(int32_t systemId) = 0;
    virtual bool ImportBuiltinRirovoChart(int32_t torchId) = 0;
    virtual bool ImportBuiltinOxycutChart() = 0;
    virtual bool SaveRirovoParameter(const RirovoParameter& row, int32_t& rowid) = 0;
    virtual bool SaveOxycutParameter(const OxycutParameter& row, int32_t& rowid) = 0;
    virtual bool DeleteRirovoParameter(int32_t rowid) = 0;
    virtual bool DeleteOxycutParameter(int32_t rowid) = 0;
    virtual int32_t GetCurrentProcessId() = 0;
    virtual void SetCurrentProcessId(int32_t id) = 0;
    virtual int32_t GetCurrentMaterialId() = 0;
    virtual void SetCurrentMaterialId(int32_t id) = 0;
    virtual float GetCurrentThickness() = 0;
    virtual void SetCurrentThickness(float mm) = 0;
    virtual int32_t GetCurrentOxycutNozzleId() = 0;
    virtual void SetCurrentOxycutNozzleId(int32_t id) = 0;

protected:
    ~Presenter() = default;
};

}  // namespace ZuRirovoContract
