#include "app/main/AppObjects.h"

#include "app/presenter/ZuRirovoPresenter.h"
#include "app/view/rirovo/ZuRirovoView.h"

std::unique_ptr<ZuCncPresenter> MakeAppPresenter(MachineParameters& parameters) {
    return std::make_unique<ZuRirovoPresenter>(parameters);
}

std::unique_ptr<ZuCncView> MakeAppView(ZuCncPresenter& presenter) {
    // MakeAppPresenter makes only the plasma presenter; a presenter of another
    // kind would end the start with std::bad_cast instead of a view on half a
    // contract.
    return std::make_unique<ZuRirovoView>(&dynamic_cast<ZuRirovoPresenter&>(presenter));
}
