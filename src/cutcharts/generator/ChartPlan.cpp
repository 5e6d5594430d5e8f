#include "cutcharts/generator/ChartPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cutcharts/BuiltinRecords.h"

namespace chartgen {

void Fail(const std::string& what) {
    std::fprintf(stderr, "zu_rirovo_chart_generator: %s\n", what.c_str());
    std::exit(1);
}

void Require(bool ok, const std::string& what) {
    if (!ok) {
        Fail(what);
    }
}

namespace {

// ---------------------------------------------------------------------------
// The catalogue, as the generator needs it.

struct Process {
    int id = 0;
    int torch = 0;
    std::string name;
    double amps = 0;  // the current the name gives
    Family family = Family::Plain;
};

struct Torch {
    int id = 0;
    int system = 0;
    int rows = 0;
    std::vector<int> materials;  // in block order
    bool quality = false;
    std::vector<int> processes;  // ids, ascending
};

// Rows per torch, indexed by torch id - 1.
constexpr int kTorchRows[41] = {59, 77, 76, 64, 92, 76, 37, 26, 84, 57, 22, 20, 41, 15,
                                12, 33, 35, 70, 16, 23, 33, 32, 48, 43, 59, 260, 384, 344,
                                88, 59, 136, 99, 42, 38, 194, 178, 194, 306, 42, 92, 93};
constexpr int kQualityTorches[] = {9, 10, 26, 27, 28, 35, 36, 37, 38};

struct Catalogue {
    std::map<int, Process> processes;
    std::map<int, Torch> torches;
};

Catalogue LoadCatalogue() {
    Catalogue catalogue;
    auto& gTorches = catalogue.torches;
    auto& gProcesses = catalogue.processes;
    for (const RirovoTorchRecord& t : BuiltinRirovoTorches) {
        Torch torch;
        torch.id = t.id;
        torch.system = t.systemId;
        torch.rows = kTorchRows[t.id - 1];
        if (t.id == 8 || t.id == 10) {
            torch.materials = {kCarbonSteel, kStainless};
        } else if (t.id == 11 || t.id == 14 || t.id == 15) {
            torch.materials = {kCarbonSteel};
        } else {
            torch.materials = {kAluminium, kCarbonSteel, kStainless};
        }
        torch.quality = std::find(std::begin(kQualityTorches), std::end(kQualityTorches), t.id) !=
                        std::end(kQualityTorches);
        gTorches[t.id] = torch;
    }
    for (const RirovoProcessRecord& p : BuiltinRirovoProcesses) {
        Process process;
        process.id = p.id;
        process.torch = p.torchId;
        process.name = p.name;
        std::string digits = process.name;
        if (digits.rfind("LS FineCut ", 0) == 0) {
            process.family = Family::LsFineCut;
            digits = digits.substr(11);
        } else if (digits.rfind("FineCut ", 0) == 0) {
            process.family = Family::FineCut;
            digits = digits.substr(8);
        }
        process.amps = std::atof(digits.c_str());
        Require(process.amps > 0, "process without a current: " + process.name);
        gProcesses[p.id] = process;
        gTorches[p.torchId].processes.push_back(p.id);
    }
    for (auto& [id, torch] : gTorches) {
        std::sort(torch.processes.begin(), torch.processes.end());
    }
    return catalogue;
}

// ---------------------------------------------------------------------------
// Thicknesses: the chart uses 39 sheet-gauge sizes and "None" (0). A thickness
// is held as the id of its sheet-gauge row, so that the emitted value is the
// gauge's own text.

constexpr int kChartGauges[] = {15, 17, 18, 20, 21, 23, 24, 25, 27, 28, 30, 31, 32,
                                33, 34, 35, 36, 38, 39, 40, 42, 44, 46, 49, 50, 51,
                                52, 53, 55, 56, 58, 59, 60, 62, 64, 65, 66, 67, 68};
constexpr int kCount = static_cast<int>(std::size(kChartGauges));
static_assert(std::size(kChartGauges) == 39);

}  // namespace

double GaugeMm(int gauge) { return BuiltinSheetGauges[gauge].thickness; }

namespace {

int GaugeOf(double mm) {
    for (int g : kChartGauges) {
        if (std::fabs(GaugeMm(g) - mm) < 1e-4) {
            return g;
        }
    }
    Fail("no chart thickness " + std::to_string(mm));
}

// ---------------------------------------------------------------------------
// Runs and the combinations of torch, process and material they belong to.

struct Combo {
    int torch, process, material;
    bool operator<(const Combo& o) const {
        return std::tie(torch, process, material) < std::tie(o.torch, o.process, o.material);
    }
};

// Which processes of a torch have rows for a material. Thin-sheet processes
// (15 A and below) and the fine-cut consumables have no aluminium data.
bool HasMaterial(const Process& p, int material) {
    if (material == kAluminium && (p.family != Family::Plain || p.amps <= 15)) {
        return false;
    }
    static const std::set<Combo> kMissing = {
        {9, 47, kAluminium},   // the 60 A process of the XD torch is steel only
        {41, 183, kStainless}, {41, 184, kStainless},
        {40, 175, kStainless}, {40, 176, kStainless},
        {3, 22, kStainless},   {3, 23, kStainless},
        {5, 34, kStainless},   {6, 41, kStainless},
    };
    return kMissing.count({p.torch, p.id, material}) == 0;
}

// Processes with quality rows: every plain process of 45 A and more of the
// quality torches, the fine-cut 45 of the hand-held torches and the fine-cut
// 40 of two of them.
bool HasQualityProcess(const Catalogue& catalogue, const Process& p) {
    const Torch& t = catalogue.torches.at(p.torch);
    if (!t.quality) {
        return false;
    }
    if (p.family == Family::Plain) {
        return p.amps >= 45;
    }
    if (p.family == Family::FineCut && p.amps == 45) {
        return true;
    }
    return p.family == Family::FineCut && p.amps == 40 && (p.torch == 26 || p.torch == 27);
}

bool HasQualityCombo(const Catalogue& catalogue, const Combo& c) {
    if (!HasQualityProcess(catalogue, catalogue.processes.at(c.process))) {
        return false;
    }
    // The XD torch keeps its quality data to steel.
    if (c.torch == 9 && c.material == kAluminium) {
        return false;
    }
    static const std::set<Combo> kMissing = {
        {26, 86, kStainless}, {27, 92, kStainless}, {28, 103, kStainless}};
    return kMissing.count(c) == 0;
}

// Combinations that have only quality rows.
bool QualityOnly(const Combo& c) {
    static const std::set<Combo> kOnly = {
        {36, 144, kStainless}, {37, 152, kStainless}, {38, 157, kStainless}};
    return kOnly.count(c) != 0;
}

std::vector<Run> MakeRuns(const Catalogue& catalogue) {
    std::vector<Run> runs;
    for (const auto& [tid, torch] : catalogue.torches) {
        for (int m : torch.materials) {
            for (int pid : torch.processes) {
                const Process& p = catalogue.processes.at(pid);
                if (!HasMaterial(p, m)) {
                    continue;
                }
                const Combo c{tid, pid, m};
                for (int quality : {1, 0}) {
                    if (quality == 1 ? HasQualityCombo(catalogue, c) : !QualityOnly(c)) {
                        Run run;
                        run.torch = tid;
                        run.system = torch.system;
                        run.process = pid;
                        run.amps = p.amps;
                        run.family = p.family;
                        run.material = m;
                        run.quality = quality;
                        runs.push_back(run);
                    }
                }
            }
        }
    }
    return runs;
}

// Chart order: power source, material block, quality rows first, torch, process id.
void SortRuns(std::vector<Run>& runs) {
    auto blockRank = [](int material) {
        for (int i = 0; i < 3; ++i) {
            if (kBlockOrder[i] == material) {
                return i;
            }
        }
        return 3;
    };
    std::stable_sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
        const int sa = a.system;
        const int sb = b.system;
        return std::make_tuple(sa, blockRank(a.material), -a.quality, a.torch, a.process) <
               std::make_tuple(sb, blockRank(b.material), -b.quality, b.torch, b.process);
    });
}

Run* FindRun(std::vector<Run>& runs, int torch, int process, int material, int quality) {
    for (Run& r : runs) {
        if (r.torch == torch && r.process == process && r.material == material &&
            r.quality == quality) {
            return &r;
        }
    }
    Fail("missing run " + std::to_string(torch) + "/" + std::to_string(process));
}

// Places the rows that are known exactly, by fixing the lengths of the runs
// that lie before them and the thicknesses around them.
void PinRuns(std::vector<Run>& runs) {
    auto pinLength = [&](int torch, int process, int material, int quality, int length) {
        Run* r = FindRun(runs, torch, process, material, quality);
        r->length = length;
        r->fixedLength = true;
        return r;
    };
    // Torch 1: the aluminium block is 41 rows and opens with the 100 A
    // process at 6.35 mm; carbon steel opens with 10 A at thickness "None".
    pinLength(1, 2, kAluminium, 0, 11)->minMm = 6.35;
    pinLength(1, 4, kAluminium, 0, 10);
    pinLength(1, 5, kAluminium, 0, 10);
    pinLength(1, 6, kAluminium, 0, 10);
    FindRun(runs, 1, 1, kCarbonSteel, 0)->noneFirst = true;
    // Torch 2, 200 A on aluminium: the 1" plate is filed as 50.8 mm.
    {
        Run* r = pinLength(2, 10, kAluminium, 0, 7);
        for (double mm : {6.35, 9.525, 12.7, 19.05, 50.8, 38.1, 50.8}) {
            r->gauges.push_back(GaugeOf(mm));
        }
        r->fixedThickness = true;
    }
    // Power source 6, aluminium: the 800 A run reaches 152.4 mm in the
    // fifteenth row of the source.
    pinLength(7, 43, kAluminium, 0, 3);
    pinLength(9, 45, kAluminium, 0, 3);
    pinLength(9, 46, kAluminium, 0, 3);
    {
        Run* r = pinLength(9, 48, kAluminium, 0, 6);
        for (double mm : {38.1, 50.8, 76.2, 101.6, 127.0, 152.4}) {
            r->gauges.push_back(GaugeOf(mm));
        }
        r->fixedThickness = true;
    }
    // Torch 23: the fourth carbon-steel row is a blank second 6.35 mm row.
    pinLength(23, 72, kAluminium, 0, 12);
    {
        Run* r = pinLength(23, 72, kCarbonSteel, 0, 17);
        for (double mm : {3.175, 4.7625, 6.35, 6.35, 6.731, 7.9375, 9.525, 12.7, 15.875, 19.05,
                          22.225, 28.575, 31.75, 34.925, 38.1, 44.45, 50.8}) {
            r->gauges.push_back(GaugeOf(mm));
        }
        r->fixedThickness = true;
    }
    pinLength(23, 72, kStainless, 0, 19);
    // Power source 16: 84 quality rows of aluminium before the plain 105 A run.
    for (int p : {82, 83, 84}) {
        pinLength(26, p, kAluminium, 1, 12);
    }
    for (int p : {88, 89, 90, 91}) {
        pinLength(27, p, kAluminium, 1, 12);
    }
    FindRun(runs, 26, 82, kAluminium, 1)->minMm = 6.35;
    FindRun(runs, 26, 82, kAluminium, 0)->minMm = 6.35;
    // The longest run: the 125 A process of torch 28 on carbon steel.
    pinLength(28, 98, kCarbonSteel, 0, 38);
    // The chart ends with the 400 A stainless run at 50.8 mm.
    FindRun(runs, 41, 182, kStainless, 0)->maxMm = 50.8;
}

// Thin-sheet processes lack data on some materials: aluminium at low current
// and stainless on the smallest processes, the thinnest first, until the chart holds its 423
// combinations of torch, process and material. Combinations with quality rows
// or known rows stay, and every process and every material of a torch keeps at
// least one combination.
constexpr std::size_t kCombinations = 423;

void TrimCombinations(std::vector<Run>& runs) {
    auto combos = [&] {
        std::set<Combo> set;
        for (const Run& r : runs) {
            set.insert({r.torch, r.process, r.material});
        }
        return set;
    };
    auto rank = [](const Run& r) {
        if (r.material == kAluminium && r.amps <= 30) return 0;
        if (r.material == kStainless && r.amps <= 10) return 1;
        if (r.material == kAluminium && r.amps <= 50) return 2;
        if (r.material == kStainless && r.family == Family::LsFineCut) return 3;
        if (r.material == kStainless && r.amps <= 20) return 4;
        if (r.material == kStainless && r.amps <= 30) return 5;
        if (r.material == kAluminium && r.amps <= 65) return 6;
        return 9;
    };
    std::vector<Run> order = runs;
    std::stable_sort(order.begin(), order.end(), [&](const Run& a, const Run& b) {
        return std::make_tuple(rank(a), a.amps, a.torch, a.process) <
               std::make_tuple(rank(b), b.amps, b.torch, b.process);
    });
    for (const Run& candidate : order) {
        if (combos().size() <= kCombinations) {
            break;
        }
        if (rank(candidate) == 9 || candidate.quality != 0 || candidate.fixedLength ||
            candidate.fixedThickness || candidate.noneFirst || candidate.minMm >= 0 || candidate.maxMm >= 0) {
            continue;
        }
        int sameCombo = 0, sameProcess = 0, sameMaterial = 0;
        for (const Run& r : runs) {
            if (r.torch != candidate.torch) {
                continue;
            }
            if (r.process == candidate.process && r.material == candidate.material) {
                ++sameCombo;
            }
            if (r.process == candidate.process && r.material != candidate.material) {
                ++sameProcess;
            }
            if (r.material == candidate.material && r.process != candidate.process) {
                ++sameMaterial;
            }
        }
        if (sameCombo != 1 || sameProcess == 0 || sameMaterial == 0) {
            continue;
        }
        runs.erase(std::find_if(runs.begin(), runs.end(), [&](const Run& r) {
            return r.torch == candidate.torch && r.process == candidate.process &&
                   r.material == candidate.material && r.quality == candidate.quality;
        }));
    }
    Require(combos().size() == kCombinations, "combinations: " + std::to_string(combos().size()));
}

// ---------------------------------------------------------------------------
// Row counts.

constexpr int kMaterialRows[4] = {0, 1526, 1243, 930};
constexpr int kQualityRows = 888;
constexpr int kMaxRun = 38;

double MaterialWeight(int material) {
    switch (material) {
        case kCarbonSteel: return 1.35;
        case kStainless: return 1.1;
        default: return 0.8;
    }
}

void AllocateLengths(const Catalogue& catalogue, std::vector<Run>& runs) {
    const auto& gTorches = catalogue.torches;
    // Share each torch's rows among its free runs, by weight, at least one each.
    for (const auto& [tid, torch] : gTorches) {
        int left = torch.rows;
        std::vector<Run*> free;
        for (Run& r : runs) {
            if (r.torch != tid) {
                continue;
            }
            if (r.fixedLength) {
                left -= r.length;
            } else {
                free.push_back(&r);
            }
        }
        Require(left >= static_cast<int>(free.size()), "torch " + std::to_string(tid) + " too small");
        double total = 0;
        std::vector<double> w;
        for (Run* r : free) {
            const double weight = MaterialWeight(r->material) * (r->quality ? 1.3 : 1.0) *
                                  (r->family == Family::Plain ? 1.0 : 0.7);
            w.push_back(weight);
            total += weight;
        }
        const int spare = left - static_cast<int>(free.size());
        int given = 0;
        std::vector<std::pair<double, int>> remainders;
        for (std::size_t i = 0; i < free.size(); ++i) {
            const double share = spare * w[i] / total;
            const int whole = static_cast<int>(share);
            free[i]->length = 1 + whole;
            given += whole;
            remainders.push_back({share - whole, static_cast<int>(i)});
        }
        std::stable_sort(remainders.begin(), remainders.end(),
                         [](auto& a, auto& b) { return a.first > b.first; });
        for (int i = 0; given < spare; ++i, ++given) {
            free[remainders[i % remainders.size()].second]->length += 1;
        }
    }

    // Move rows between free runs of one torch until the material and quality
    // totals hold; a move keeps the torch's total.
    auto totals = [&](int material, int quality) {
        int n = 0;
        for (const Run& r : runs) {
            if ((material == 0 || r.material == material) && (quality < 0 || r.quality == quality)) {
                n += r.length;
            }
        }
        return n;
    };
    auto moveOne = [&](auto fromPred, auto toPred) {
        // Prefer the longest source run and the shortest target run of one
        // torch, and first a move that evens the two out.
        for (bool evening : {true, false}) {
            for (const auto& [tid, torch] : gTorches) {
                Run* from = nullptr;
                Run* to = nullptr;
                for (Run& r : runs) {
                    if (r.torch != tid || r.fixedLength) {
                        continue;
                    }
                    if (fromPred(r) && r.length > 1 && (!from || r.length > from->length)) {
                        from = &r;
                    }
                    if (toPred(r) && r.length < kMaxRun && (!to || r.length < to->length)) {
                        to = &r;
                    }
                }
                if (from && to && from != to && (!evening || from->length > to->length)) {
                    --from->length;
                    ++to->length;
                    return true;
                }
            }
        }
        return false;
    };
    // Quality rows first, material by material.
    for (int guard = 0; guard < 100000; ++guard) {
        const int q = totals(0, 1);
        if (q == kQualityRows) {
            break;
        }
        const bool more = q < kQualityRows;
        bool moved = false;
        for (int m : kBlockOrder) {
            moved = moveOne([&](const Run& r) { return r.material == m && r.quality == (more ? 0 : 1); },
                            [&](const Run& r) { return r.material == m && r.quality == (more ? 1 : 0); });
            if (moved) {
                break;
            }
        }
        Require(moved, "cannot reach the quality row count");
    }
    for (int guard = 0; guard < 100000; ++guard) {
        int worstOver = 0, worstUnder = 0;
        for (int m : kBlockOrder) {
            const int diff = totals(m, -1) - kMaterialRows[m];
            if (diff > 0 && (worstOver == 0 || diff > totals(worstOver, -1) - kMaterialRows[worstOver])) {
                worstOver = m;
            }
            if (diff < 0 && (worstUnder == 0 || diff < totals(worstUnder, -1) - kMaterialRows[worstUnder])) {
                worstUnder = m;
            }
        }
        if (worstOver == 0 && worstUnder == 0) {
            break;
        }
        Require(worstOver != 0 && worstUnder != 0, "material totals cannot balance");
        bool moved = false;
        for (int q : {0, 1}) {
            moved = moveOne([&](const Run& r) { return r.material == worstOver && r.quality == q; },
                            [&](const Run& r) { return r.material == worstUnder && r.quality == q; });
            if (moved) {
                break;
            }
        }
        Require(moved, "cannot move a row between materials");
    }
}

// ---------------------------------------------------------------------------
// Thicknesses of each run.

// The plate range a process cuts, in mm, from its current.
void ProcessRange(const Run& r, double& lo, double& hi) {
    double reach = 0.25 * r.amps;
    if (r.material != kCarbonSteel) {
        reach *= 0.8;
    }
    if (r.family != Family::Plain) {
        reach *= 0.6;
    }
    hi = std::min(152.4, std::max(reach, 1.0));
    lo = std::min(0.02 * r.amps, hi);
    if (r.minMm >= 0) {
        lo = r.minMm;
    }
    if (r.maxMm >= 0) {
        hi = r.maxMm;
    }
}

void PickThicknesses(Run& r) {
    if (r.fixedThickness) {
        Require(static_cast<int>(r.gauges.size()) == r.length, "fixed run of wrong length");
        return;
    }
    double lo = 0, hi = 0;
    ProcessRange(r, lo, hi);
    int first = 0;
    while (first < kCount - 1 && GaugeMm(kChartGauges[first]) < lo - 1e-6) {
        ++first;
    }
    int last = kCount - 1;
    while (last > 0 && GaugeMm(kChartGauges[last]) > hi + 1e-6) {
        --last;
    }
    if (last < first) {
        last = first;
    }
    // Widen the range until it holds one size per row: upward first, unless
    // the upper end is fixed or the lower end is.
    while (last - first + 1 < r.length) {
        const bool canUp = last < kCount - 1 && r.maxMm < 0;
        const bool canDown = first > 0 && r.minMm < 0;
        if (canUp && (!canDown || r.minMm >= 0 || (last - first) % 3 != 2)) {
            ++last;
        } else if (canDown) {
            --first;
        } else {
            Fail("run too long for its range");
        }
    }
    const int n = last - first + 1;
    r.gauges.clear();
    if (r.length == 1) {
        r.gauges.push_back(kChartGauges[first + n / 2]);
    } else {
        for (int i = 0; i < r.length; ++i) {
            const int k = static_cast<int>(std::lround(static_cast<double>(i) * (n - 1) / (r.length - 1)));
            r.gauges.push_back(kChartGauges[first + k]);
        }
    }
}

// The chart as keyed holds a few slips that readers must live with: plates
// filed under the "1\"" and "6\"" sizes that sort after thinner ones, and
// repeated sizes. These are placed at fixed counts over the chart.
constexpr int kRunsFalling = 116;
constexpr int kRunsRepeating = 42;
constexpr int kNoneRows = 13;

bool HasFall(const Run& r) {
    for (std::size_t i = 1; i < r.gauges.size(); ++i) {
        if (GaugeMm(r.gauges[i]) < GaugeMm(r.gauges[i - 1])) {
            return true;
        }
    }
    return false;
}

bool HasRepeat(const Run& r) {
    std::set<double> seen;
    for (int g : r.gauges) {
        if (!seen.insert(GaugeMm(g)).second) {
            return true;
        }
    }
    return false;
}

void PlaceSlips(std::vector<Run>& runs) {
    // Thickness "None": the first row of thin-sheet runs.
    int none = 0;
    for (Run& r : runs) {
        if (r.noneFirst) {
            r.gauges[0] = kNoneGauge;
            ++none;
        }
    }
    for (Run& r : runs) {
        if (none >= kNoneRows) {
            break;
        }
        if (!r.fixedThickness && !r.noneFirst && r.length >= 3 && r.amps <= 30 && r.quality == 0 &&
            r.material != kAluminium && r.minMm < 0 && r.torch != 1) {
            r.noneFirst = true;
            r.gauges[0] = kNoneGauge;
            ++none;
        }
    }
    Require(none == kNoneRows, "not enough runs for the \"None\" rows");

    int falling = 0, repeating = 0;
    for (const Run& r : runs) {
        falling += HasFall(r) ? 1 : 0;
        repeating += HasRepeat(r) ? 1 : 0;
    }
    auto eligible = [](const Run& r, int minLength) {
        return !r.fixedThickness && !r.noneFirst && r.length >= minLength && r.maxMm < 0 &&
               r.minMm < 0 && !HasFall(r) && !HasRepeat(r);
    };
    auto endsThick = [](const Run& r) {
        const double mm = GaugeMm(r.gauges.back());
        return std::fabs(mm - 50.8) < 1e-3 || std::fabs(mm - 152.4) < 1e-3;
    };
    // Both a fall and a repeat: [.., max, next-to-max, max].
    constexpr int kBoth = 15;
    int both = 0;
    for (int pass = 0; pass < 2 && both < kBoth; ++pass) {
        for (Run& r : runs) {
            if (both >= kBoth) {
                break;
            }
            if (eligible(r, 4) && (pass == 1 || endsThick(r))) {
                r.gauges[r.length - 3] = r.gauges[r.length - 1];
                ++falling;
                ++repeating;
                ++both;
            }
        }
    }
    // A fall only: a 1" plate filed under the 50.8 mm size, between the 7/8"
    // and the next thicker row; else the two thickest rows swapped.
    const int inch = GaugeOf(50.8);
    for (Run& r : runs) {
        if (falling >= kRunsFalling) {
            break;
        }
        if (!eligible(r, 3) || GaugeMm(r.gauges.back()) > 50.0) {
            continue;
        }
        for (int i = 1; i + 1 < r.length; ++i) {
            const double before = GaugeMm(r.gauges[i - 1]);
            const double here = GaugeMm(r.gauges[i]);
            if (before < 22.3 && here > 22.3 && here < 50.0) {
                r.gauges[i] = inch;
                ++falling;
                break;
            }
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (Run& r : runs) {
            if (falling >= kRunsFalling) {
                break;
            }
            if (eligible(r, 3) && (pass == 1 || endsThick(r))) {
                std::swap(r.gauges[r.length - 1], r.gauges[r.length - 2]);
                ++falling;
            }
        }
    }
    // A repeat only: the thickest size twice, preferring 22.225, 50.8 and 152.4.
    auto endsRepeatable = [&](const Run& r) {
        const double mm = GaugeMm(r.gauges.back());
        return endsThick(r) || std::fabs(mm - 22.225) < 1e-3;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            Run& r = *it;
            if (repeating >= kRunsRepeating) {
                break;
            }
            if (eligible(r, 3) && (pass == 1 || endsRepeatable(r))) {
                r.gauges[r.length - 2] = r.gauges[r.length - 1];
                ++repeating;
            }
        }
    }
    // Count again from the runs themselves.
    falling = 0;
    repeating = 0;
    for (const Run& r : runs) {
        falling += HasFall(r) ? 1 : 0;
        repeating += HasRepeat(r) ? 1 : 0;
    }
    Require(falling == kRunsFalling, "falling runs: " + std::to_string(falling));
    Require(repeating == kRunsRepeating, "repeating runs: " + std::to_string(repeating));
}

}  // namespace

std::vector<Run> PlanRuns(bool report) {
    const Catalogue catalogue = LoadCatalogue();
    std::vector<Run> runs = MakeRuns(catalogue);
    SortRuns(runs);
    PinRuns(runs);
    TrimCombinations(runs);
    if (report) {
        std::set<std::tuple<int, int, int>> combos;
        for (const Run& r : runs) {
            combos.insert({r.torch, r.process, r.material});
        }
        std::fprintf(stderr, "runs %zu combinations %zu\n", runs.size(), combos.size());
    }
    AllocateLengths(catalogue, runs);
    for (Run& r : runs) {
        PickThicknesses(r);
    }
    PlaceSlips(runs);
    return runs;
}

}  // namespace chartgen
