#pragma once
// The one presenter and the one main view the program makes. Kept apart from
// the loop so the choice of classes is in one place.

#include <memory>

class MachineParameters;
class ZuCncPresenter;
class ZuCncView;

// The presenter on the process-wide parameter set; its controller starts its
// poll thread here.
std::unique_ptr<ZuCncPresenter> MakeAppPresenter(MachineParameters& parameters);
// The main view on that presenter; it registers itself with it.
std::unique_ptr<ZuCncView> MakeAppView(ZuCncPresenter& presenter);
