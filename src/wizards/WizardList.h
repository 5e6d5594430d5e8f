#pragma once
// The thirteen wizards the picker offers, in its order, each one object for
// the whole run, so the values an operator enters stay until the program
// ends.
//
// Thread rule: GUI thread only.

#include <cstddef>
#include <memory>
#include <vector>

#include "wizards/WizardScript.h"

class WizardList {
public:
    // Makes the wizards: flange, square flange, bracket, L-bracket, slots,
    // sharp and rounded cross, rectangle, disk, ring, sharp and rounded
    // triangle, trapezoid. Their labels take the language in force now.
    WizardList();
    ~WizardList();
    WizardList(const WizardList&) = delete;
    WizardList& operator=(const WizardList&) = delete;

    std::size_t size() const { return wizards.size(); }
    WizardScript& operator[](std::size_t index) const { return *wizards[index]; }

    // The program's one list, made at the first call.
    static WizardList& Instance();

private:
    std::vector<std::unique_ptr<WizardScript>> wizards;
};

inline constexpr std::size_t kWizardCount = 13;
