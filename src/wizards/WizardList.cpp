/*
 * Creates the wizards once and hands out one shared list, so that all its users meet the same
 * entered values.
 */
#include "wizards/WizardList.h"

#include "wizards/WizardShapes.h"

WizardList::WizardList() {
    // The picker addresses wizards by their index, so this order also decides which thumbnail
    // belongs to which wizard.
    wizards.push_back(std::make_unique<WizardFlange>());
    wizards.push_back(std::make_unique<WizardSquareFlange>());
    wizards.push_back(std::make_unique<WizardBracket>());
    wizards.push_back(std::make_unique<WizardLBracket>());
    wizards.push_back(std::make_unique<WizardSlots>());
    wizards.push_back(std::make_unique<WizardCross>(false));
    wizards.push_back(std::make_unique<WizardCross>(true));
    wizards.push_back(std::make_unique<WizardSquare>(true));
    wizards.push_back(std::make_unique<WizardDisk>(false));
    wizards.push_back(std::make_unique<WizardDisk>(true));
    wizards.push_back(std::make_unique<WizardTriangle>(false));
    wizards.push_back(std::make_unique<WizardTriangle>(true));
    wizards.push_back(std::make_unique<WizardTrapezoid>());
}

WizardList::~WizardList() = default;

WizardList& WizardList::Instance() {
    // Made at the first call and not at program start, because the labels are translated during
    // construction.
    static WizardList list;
    return list;
}
